#include "common/write_all.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

namespace zav {
namespace {

TEST(WriteAll, GoesOnAfterInterruptionsAndShortWrites) {
    // Without SA_RESTART, each signal ends the writer's blocked write early: short when
    // some bytes went through, EINTR when none did.
    struct sigaction interrupting{};
    interrupting.sa_handler = [](int) {};
    sigemptyset(&interrupting.sa_mask);
    struct sigaction previous{};
    ASSERT_EQ(::sigaction(SIGUSR1, &interrupting, &previous), 0);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string bytes(4 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);

    std::optional<WriteFailure> failure;
    std::thread writer([&] {
        failure = write_all(ends[1], bytes);
        ::close(ends[1]);  // the reader's end of file, however the writing ended
    });
    std::string received;
    char buffer[4096];
    for (;;) {
        ::pthread_kill(writer.native_handle(), SIGUSR1);  // while the pipe is full the writer waits
        const ssize_t count = ::read(ends[0], buffer, sizeof buffer);
        if (count <= 0) break;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    writer.join();
    ::close(ends[0]);
    ::sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_FALSE(failure.has_value()) << failure->describe();
    EXPECT_TRUE(received == bytes) << "the bytes arrived changed, lost or out of order";
}

TEST(WriteAll, ReportsTheErrnoOfTheWriteThatFailed) {
    // As in the program itself, a write to a pipe without a reader fails instead of killing.
    const auto saved_handler = std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const std::optional<WriteFailure> broken_pipe = write_all(ends[1], "line\n");
    ::close(ends[1]);
    std::signal(SIGPIPE, saved_handler);

    ASSERT_TRUE(broken_pipe.has_value());
    EXPECT_EQ(broken_pipe->error_number, EPIPE);
    EXPECT_EQ(broken_pipe->describe(), "os error 32 (EPIPE): Broken pipe");

    const std::optional<WriteFailure> closed = write_all(-1, "line\n");
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->error_number, EBADF);
}

}  // namespace
}  // namespace zav
