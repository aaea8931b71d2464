// The remote inspector's variables at start: a build for users removes both and says so
// in one line; a build for tests keeps them, as its tests drive the page through them.
#include "shell/web_view_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace zav {
namespace {

// Runs apply_web_engine_environment over a table of cases and checks both of its effects: the text
// on standard error and what is left in the environment. Each case first puts the two variables
// into its own starting state, then makes the call, then reads the variables back. The environment
// belongs to the whole process, so both variables are unset again after the last case.
TEST(WebEngineEnvironment, KeepsTheRemoteInspectorOnlyInABuildForTests) {
    constexpr const char* SERVER = "WEBKIT_INSPECTOR_SERVER";
    constexpr const char* HTTP_SERVER = "WEBKIT_INSPECTOR_HTTP_SERVER";
    const struct {
        const char* name;
        RemoteInspector remote_inspector;
        // nullopt means the variable is unset, a different state from being set to an empty
        // string.
        std::optional<std::string> server, http_server;
        bool kept;
        std::string line;
    } cases[] = {
        {"both set", RemoteInspector::removed, "0.0.0.0:9222", "127.0.0.1:9223", false,
         "zav-admin: ignoring WEBKIT_INSPECTOR_SERVER and WEBKIT_INSPECTOR_HTTP_SERVER: this build opens no "
         "remote "
         "inspector\n"},
        {"the server set", RemoteInspector::removed, "0.0.0.0:9222", std::nullopt, false,
         "zav-admin: ignoring WEBKIT_INSPECTOR_SERVER: this build opens no remote inspector\n"},
        {"the HTTP server set, empty", RemoteInspector::removed, std::nullopt, "", false,
         "zav-admin: ignoring WEBKIT_INSPECTOR_HTTP_SERVER: this build opens no remote inspector\n"},
        {"neither set", RemoteInspector::removed, std::nullopt, std::nullopt, false, ""},
        {"both set, a build for tests", RemoteInspector::kept_for_tests, "0.0.0.0:9222", "127.0.0.1:9223", true,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Absent values are unset explicitly, so that no case sees what an earlier one, or the
        // shell that started the tests, left behind.
        for (const auto& [name, value] : {std::pair{SERVER, c.server}, std::pair{HTTP_SERVER, c.http_server}}) {
            if (value) {
                ASSERT_EQ(::setenv(name, value->c_str(), 1), 0);
            } else {
                ASSERT_EQ(::unsetenv(name), 0);
            }
        }

        // The capture spans the call alone and the comparison is exact, so an empty line demands
        // silence.
        testing::internal::CaptureStderr();
        apply_web_engine_environment(c.remote_inspector);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);

        for (const auto& [name, value] : {std::pair{SERVER, c.server}, std::pair{HTTP_SERVER, c.http_server}}) {
            const char* left = std::getenv(name);
            // A variable the case did not set must be absent afterwards even where the inspector
            // is kept.
            if (c.kept && value) {
                EXPECT_STREQ(left, value->c_str()) << name;
            } else {
                EXPECT_EQ(left, nullptr) << name;
            }
        }
    }
    ::unsetenv(SERVER);
    ::unsetenv(HTTP_SERVER);
}

}  // namespace
}  // namespace zav
