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

TEST(RemoveSandboxOptOuts, LeavesNoWayToAnUnconfinedWebProcess) {
    for (const char* name : {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "SNAP", "SNAP_NAME", "SNAP_REVISION"}) {
        ASSERT_EQ(::setenv(name, "1", 1), 0);
    }
    ASSERT_EQ(::setenv("ZAV_UNRELATED", "kept", 1), 0);

    remove_sandbox_opt_outs();

    for (const char* name : {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "SNAP", "SNAP_NAME", "SNAP_REVISION"}) {
        EXPECT_EQ(std::getenv(name), nullptr) << name;
    }
    EXPECT_STREQ(std::getenv("ZAV_UNRELATED"), "kept");
    ::unsetenv("ZAV_UNRELATED");
}

}  // namespace
}  // namespace zav
