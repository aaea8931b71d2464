// The sandbox probe run before the first web process: bubblewrap missing, or refused by
// the kernel, is a one-line reason. (That a working one is none, and that WebKit's
// opt-outs are gone from the environment, every end-to-end run of the program shows:
// confinement.test.js.) The check made once web processes run: each must have a mount
// namespace of its own.
#include "shell/web_process_sandbox.h"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace zav {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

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

// How a stand-in web process is started: through bubblewrap with every namespace of its
// own (as WebKit starts it in its sandbox: bwrap, then bwrap's own first process, then the
// web process), through bubblewrap with every namespace but the process one (as WebKit
// does with its sandbox's debugging permissions), or directly, in the test's own
// namespaces (as WebKit starts it when it goes without its sandbox).
enum class Sandbox { whole, sharing_processes, none };

// Stand-ins for web processes, started from the test: a script whose file name gives it
// the web process's command name.
class WebProcesses : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(BUBBLEWRAP_PROGRAM))
            GTEST_SKIP() << BUBBLEWRAP_PROGRAM << " is not installed";
        scratch_ = std::filesystem::temp_directory_path() / ("zav-web-processes-" + std::to_string(::getpid()));
        std::filesystem::create_directories(scratch_);
        stand_in_ = scratch_ / "WebKitWebProcess";
        std::ofstream(stand_in_) << "#!/bin/sh\necho started\nwhile :; do sleep 1; done\n";
        std::filesystem::permissions(stand_in_, std::filesystem::perms(0755));
    }
    void TearDown() override {
        for (const GPid pid : started_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    }

    // Starts a stand-in and returns once it runs; the sandboxed one dies with its bwrap.
    void start(Sandbox sandbox) {
        std::vector<const char*> arguments;
        if (sandbox == Sandbox::whole) {
            arguments = {BUBBLEWRAP_PROGRAM, "--ro-bind",        "/", "/", "--proc", "/proc", "--dev", "/dev",
                         "--unshare-all",    "--die-with-parent"};
        } else if (sandbox == Sandbox::sharing_processes) {
            arguments = {BUBBLEWRAP_PROGRAM,
                         "--ro-bind",
                         "/",
                         "/",
                         "--dev",
                         "/dev",
                         "--unshare-user-try",
                         "--unshare-ipc",
                         "--unshare-net",
                         "--unshare-uts",
                         "--unshare-cgroup-try",
                         "--die-with-parent"};
        }
        arguments.push_back(stand_in_.c_str());
        arguments.push_back(nullptr);
        GPid pid = 0;
        gint output = -1;
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(arguments.data()), nullptr,
                                             G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr, &output,
                                             nullptr, &error))
            << (error != nullptr ? error->message : "");
        started_.push_back(pid);
        char said[8] = {};
        FILE* stream = ::fdopen(output, "r");
        ASSERT_NE(stream, nullptr);
        EXPECT_NE(std::fgets(said, sizeof said, stream), nullptr) << "the stand-in did not start";
        std::fclose(stream);
    }

    std::filesystem::path scratch_;
    std::filesystem::path stand_in_;
    std::vector<GPid> started_;
};

// The test's process starts no web process of its own (each test runs in a process of
// its own under CTest): it begins with none.
TEST_F(WebProcesses, AreConfinedOnlyWhenEachHasAMountAndAProcessNamespaceOfItsOwn) {
    EXPECT_EQ(unconfined_web_process(), std::string("no web process among the program's own processes"));

    start(Sandbox::whole);
    EXPECT_EQ(unconfined_web_process(), std::nullopt);
    start(Sandbox::whole);
    EXPECT_EQ(unconfined_web_process(), std::nullopt);

    const struct {
        Sandbox sandbox;
        const char* shared;
    } unconfined_cases[] = {
        {Sandbox::sharing_processes, "process namespace"},
        {Sandbox::none, "mount namespace"},
    };
    for (const auto& c : unconfined_cases) {
        SCOPED_TRACE(c.shared);
        start(c.sandbox);
        const std::optional<std::string> found = unconfined_web_process();
        ASSERT_TRUE(found);
        EXPECT_THAT(*found,
                    AllOf(StartsWith("web process "), EndsWith(std::string(" shares the program's ") + c.shared +
                                                               ": WebKit started it outside its sandbox")));
        ::kill(started_.back(), SIGKILL);
        ::waitpid(started_.back(), nullptr, 0);
        started_.pop_back();
    }
    EXPECT_EQ(unconfined_web_process(), std::nullopt);
}

// Each setting by which WebKit would launch its web process unconfined, with a weaker
// sandbox or with other code beside the page goes; the program's other settings stay.
TEST(PrepareSandboxEnvironment, RemovesWhatWouldWeakenTheSandbox) {
    const char* removed[] = {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS",
                             "WEBKIT_ENABLE_DEBUG_PERMISSIONS_IN_SANDBOX",
                             "SNAP",
                             "SNAP_NAME",
                             "SNAP_REVISION",
                             "WEB_PROCESS_CMD_PREFIX",
                             "NETWORK_PROCESS_CMD_PREFIX",
                             "WEBKIT_EXEC_PATH",
                             "WEBKIT_INJECTED_BUNDLE_PATH"};
    for (const char* name : removed) ASSERT_EQ(::setenv(name, "1", 1), 0);
    ASSERT_EQ(::setenv("WEBKIT_FORCE_SANDBOX", "1", 1), 0);

    prepare_sandbox_environment();

    for (const char* name : removed) EXPECT_EQ(std::getenv(name), nullptr) << name;
    EXPECT_STREQ(std::getenv("WEBKIT_FORCE_SANDBOX"), "1");
    ::unsetenv("WEBKIT_FORCE_SANDBOX");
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
