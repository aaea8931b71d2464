// The sandbox probe run before the first web process: bubblewrap missing, or refused by
// the kernel, is a one-line reason; a working one is none. The opt-outs that would make
// WebKit start the web process unconfined are gone from the environment.
#include "shell/web_process_sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace zav {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(SandboxFailure, NamesAMissingOrFailingBubblewrapInOneLine) {
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("zav-bwrap-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    const std::filesystem::path refusing = scratch / "bwrap";
    std::ofstream(refusing)
        << "#!/bin/sh\nprintf '\\nbwrap: No permissions to create a new namespace\\nmore\\n' >&2\nexit 1\n";
    std::filesystem::permissions(refusing, std::filesystem::perms(0755));
    const struct {
        const char* name;
        std::string program;
        std::string says;
    } cases[] = {
        {"missing", (scratch / "missing").string(), "No such file or directory"},
        {"refused by the kernel", refusing.string(),
         "exited with code 1: bwrap: No permissions to create a new namespace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> failure = sandbox_failure(c.program.c_str());
        ASSERT_TRUE(failure);
        EXPECT_THAT(*failure, AllOf(HasSubstr(c.says), Not(HasSubstr("\n")), Not(HasSubstr("more"))));
    }
    std::filesystem::remove_all(scratch);
}

TEST(SandboxFailure, NoneWhereBubblewrapWorks) {
    if (!std::filesystem::exists(BUBBLEWRAP_PROGRAM)) GTEST_SKIP() << BUBBLEWRAP_PROGRAM << " is not installed";
    EXPECT_EQ(sandbox_failure(BUBBLEWRAP_PROGRAM), std::nullopt);
}

TEST(PrepareSandboxEnvironment, LeavesNoWayToAnUnconfinedWebProcess) {
    for (const char* name : {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "SNAP", "SNAP_NAME", "SNAP_REVISION"}) {
        ASSERT_EQ(::setenv(name, "1", 1), 0);
    }
    ASSERT_EQ(::setenv("ZAV_UNRELATED", "kept", 1), 0);

    prepare_sandbox_environment();

    for (const char* name : {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "SNAP", "SNAP_NAME", "SNAP_REVISION"}) {
        EXPECT_EQ(std::getenv(name), nullptr) << name;
    }
    EXPECT_STREQ(std::getenv("ZAV_UNRELATED"), "kept");
    ::unsetenv("ZAV_UNRELATED");
}

// A session bus address whose socket is not there would make WebKit's D-Bus proxy fail in
// the sandbox, and WebKit abort: it goes. Any other address stays as it is.
TEST(PrepareSandboxEnvironment, DropsASessionBusAddressWhoseSocketIsNotThere) {
    const std::string present = std::filesystem::temp_directory_path().string();
    const struct {
        std::string address;
        bool kept;
    } cases[] = {
        {"unix:path=/nonexistent/zav-bus", false},
        {"unix:path=/nonexistent/zav-bus,guid=0123456789abcdef", false},
        {"unix:path=" + present, true},
        {"unix:path=" + present + ",guid=0123456789abcdef", true},
        {"unix:path=%2Fnonexistent%2Fzav-bus", false},
        {"unix:abstract=/nonexistent/zav-bus", true},
        {"unix:path=/nonexistent/zav-bus;unix:path=" + present, true},
        {"tcp:host=127.0.0.1,port=1", true},
    };
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::optional<std::string> saved_address = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        ASSERT_EQ(::setenv("DBUS_SESSION_BUS_ADDRESS", c.address.c_str(), 1), 0);

        prepare_sandbox_environment();

        const char* left = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        EXPECT_EQ(left != nullptr && left == c.address, c.kept);
    }
    if (saved_address) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_address->c_str(), 1);
    } else {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

}  // namespace
}  // namespace zav
