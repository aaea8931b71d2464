#include "shell/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

namespace zav {
namespace {

// Whether `descriptor` is open on /dev/null with the given access mode.
bool is_dev_null(int descriptor, int access_mode) {
    struct stat opened{};
    struct stat null{};
    if (::fstat(descriptor, &opened) != 0 || ::stat("/dev/null", &null) != 0) return false;
    const int flags = ::fcntl(descriptor, F_GETFL);
    return opened.st_rdev == null.st_rdev && S_ISCHR(opened.st_mode) && (flags & O_ACCMODE) == access_mode;
}

// Runs in a child process (a death test), which may close its own standard descriptors;
// the exit status carries the verdict.
[[noreturn]] void close_reopen_and_check(std::initializer_list<int> closed) {
    for (int descriptor : closed) ::close(descriptor);
    reopen_closed_standard_descriptors();
    bool ok = true;
    for (int descriptor : closed) {
        ok = ok && is_dev_null(descriptor, descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
    // The next file the program opens can no longer take a standard number.
    ok = ok && ::open("/dev/null", O_RDONLY) > STDERR_FILENO;
    ::_exit(ok ? 0 : 1);
}

TEST(StandardDescriptors, ClosedOnesAreReopenedOnDevNull) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::initializer_list<int> cases[] = {{STDOUT_FILENO},
                                                {STDOUT_FILENO, STDERR_FILENO},
                                                {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO},
                                                {STDIN_FILENO, STDERR_FILENO}};
    for (const auto& closed : cases) {
        EXPECT_EXIT(close_reopen_and_check(closed), testing::ExitedWithCode(0), "") << *closed.begin();
    }
}

TEST(StandardDescriptors, OpenOnesAreLeftAlone) {
    struct stat before{};
    struct stat after{};
    ASSERT_EQ(::fstat(STDOUT_FILENO, &before), 0);
    reopen_closed_standard_descriptors();
    ASSERT_EQ(::fstat(STDOUT_FILENO, &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_dev, after.st_dev);
}

}  // namespace
}  // namespace zav
