// The bridge's lines on standard output.
#include "bridge/stdout_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <utility>

#include "bridge/script_bridge.h"
#include "tests/support/fatal_capture.h"

namespace zav {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

// Points standard output at the write end of a pipe for one test.
class StdoutPipe {
public:
    StdoutPipe() {
        std::fflush(stdout);
        EXPECT_EQ(::pipe(ends_), 0);
        saved_stdout_ = ::dup(STDOUT_FILENO);
        EXPECT_GE(::dup2(ends_[1], STDOUT_FILENO), 0);
        ::close(ends_[1]);
    }
    ~StdoutPipe() {
        ::dup2(saved_stdout_, STDOUT_FILENO);
        ::close(saved_stdout_);
        if (ends_[0] >= 0) ::close(ends_[0]);
    }

    std::string take_output() {
        ::dup2(saved_stdout_, STDOUT_FILENO);  // closes the pipe's last write end
        std::string output;
        char buffer[512];
        ssize_t count;
        while ((count = ::read(ends_[0], buffer, sizeof buffer)) > 0) output.append(buffer, count);
        return output;
    }

    void close_reading_end() { ::close(std::exchange(ends_[0], -1)); }

private:
    int ends_[2] = {-1, -1};
    int saved_stdout_ = -1;
};

TEST(PrintStdoutLine, WritesEachLineWithItsLineFeed) {
    StdoutPipe pipe;
    print_stdout_line("MIGfMA0G");
    print_stdout_line(SCRIPT_DONE_LINE);
    EXPECT_EQ(pipe.take_output(), "MIGfMA0G\nResponsed\n");
}

TEST(PrintStdoutLine, ClosedStandardOutputDropsTheLineSilently) {
    std::fflush(stdout);
    const int saved_stdout = ::dup(STDOUT_FILENO);
    // Capture first: its file must not take over the freed descriptor 1.
    ::testing::internal::CaptureStderr();
    ::close(STDOUT_FILENO);
    print_stdout_line("dropped");
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    ::dup2(saved_stdout, STDOUT_FILENO);
    ::close(saved_stdout);
    EXPECT_EQ(diagnostics, "");
}

TEST(PrintStdoutLine, BrokenPipeIsFatal) {
    // As in the program itself, a write to a closed pipe fails instead of killing the process.
    const auto saved_handler = std::signal(SIGPIPE, SIG_IGN);
    std::string diagnostic;
    {
        StdoutPipe pipe;
        pipe.close_reading_end();
        diagnostic = testing_support::fatal_diagnostic_of([] { print_stdout_line("MIGf"); });
    }
    std::signal(SIGPIPE, saved_handler);
    EXPECT_THAT(diagnostic, AllOf(HasSubstr(": failed printing to stdout: "), HasSubstr("EPIPE")));
}

}  // namespace
}  // namespace zav
