#include "common/fatal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

namespace zav {
namespace {

TEST(Fatal, OnTheGuiThreadItReportsOneLineWithALocationAndExits101) {
    EXPECT_EXIT(
        {
            mark_gui_thread();
            fatal("something broke");
        },
        testing::ExitedWithCode(FATAL_EXIT_STATUS),
        "zav-admin: thread 'main' failed at tests/common/fatal_test.cpp:[0-9]+:[0-9]+: something broke\n"
        "note: to obtain a backtrace");
}

TEST(Fatal, OnAnotherThreadItEndsOnlyThatThreadWithAPlaceholderName) {
    testing::internal::CaptureStderr();
    bool after_fatal = false;
    std::thread([&] {
        run_thread_body([&] {
            fatal_error("expected the local server to run", "os error 98");
            after_fatal = true;
        });
    }).join();
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(after_fatal);
    EXPECT_NE(report.find("thread '<unnamed>' failed at tests/common/fatal_test.cpp:"), std::string::npos)
        << report;
    EXPECT_NE(report.find(": expected the local server to run: os error 98\n"), std::string::npos) << report;
}

// An exception that is not a fatal error (an io_context or acceptor that cannot be made
// for want of descriptors, memory running out) ends the thread the same way, with its
// line: never std::terminate and a core dump.
TEST(Fatal, AnyOtherExceptionOnAnotherThreadBecomesItsFatalLine) {
    const struct {
        const char* name;
        std::function<void()> body;
        const char* line_end;
    } cases[] = {
        {"a system error", [] { throw std::system_error(EMFILE, std::generic_category(), "epoll_create1"); },
         ": an exception ended the thread's work: epoll_create1: Too many open files\n"},
        {"no memory", [] { throw std::bad_alloc(); }, ": an exception ended the thread's work: std::bad_alloc\n"},
        {"not a std::exception", [] { throw 42; },
         ": an exception ended the thread's work: an exception of unknown type\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        bool completed = true;
        std::thread([&] { completed = run_thread_body(c.body); }).join();
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(completed);
        EXPECT_TRUE(report.starts_with("zav-admin: thread '<unnamed>' failed at ")) << report;
        EXPECT_NE(report.find(c.line_end), std::string::npos) << report;
    }
}

TEST(Fatal, OnlyTheFirstFatalErrorAddsTheBacktraceHint) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        try {
            fatal_absent("the default screen");
        } catch (const FatalThreadExit&) {
        }
    }
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("a value that had to be present was absent: the default screen"), std::string::npos);
    // Another test of this process may have reported first; never more than one hint.
    std::size_t first = report.find("note: to obtain a backtrace");
    EXPECT_TRUE(first == std::string::npos || report.find("note:", first + 1) == std::string::npos) << report;
}

// The GUI thread's listener hears of the failure after its line, with the first fatal
// message of the process: the other thread's, from which the GUI thread's follows. A fatal
// error inside the listener ends the process without calling it again.
TEST(Fatal, TheGuiThreadsListenerHearsTheProcesssFirstMessageOnceAfterTheLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own: no earlier test's message
    EXPECT_EXIT(
        {
            static_cast<void>(set_gui_fatal_listener([](std::string_view first_message) {
                std::fprintf(stderr, "listener: %.*s\n", static_cast<int>(first_message.size()),
                             first_message.data());
                fatal("the listener failed too");
            }));
            std::thread([] { run_thread_body([] { fatal("the root cause"); }); }).join();
            mark_gui_thread();
            fatal("what followed from it");
        },
        testing::ExitedWithCode(FATAL_EXIT_STATUS),
        "thread '<unnamed>' failed at [^\n]*: the root cause\n"
        "note: to obtain a backtrace[^\n]*\n"
        "zav-admin: thread 'main' failed at [^\n]*: what followed from it\n"
        "listener: the root cause\n"
        "zav-admin: thread 'main' failed at [^\n]*: the listener failed too\n$");
}

TEST(CleanupOnFatal, OnTheGuiThreadTheLiveCleanupsRunNewestFirstBeforeTheLine) {
    EXPECT_EXIT(
        {
            mark_gui_thread();
            CleanupOnFatal older([] { std::fputs("older cleanup\n", stderr); });
            {
                CleanupOnFatal gone([] { std::fputs("a cleanup that left scope\n", stderr); });
            }
            CleanupOnFatal newer([] { std::fputs("newer cleanup\n", stderr); });
            fatal("something broke");
        },
        testing::ExitedWithCode(FATAL_EXIT_STATUS),
        "^newer cleanup\nolder cleanup\nzav-admin: thread 'main' failed at tests/common/fatal_test.cpp:");
}

TEST(CleanupOnFatal, OnAnotherThreadOnlyThatThreadsCleanupsRunAndEachOnlyOnce) {
    int other_thread_runs = 0;
    int this_thread_runs = 0;
    CleanupOnFatal of_this_thread([&] { ++this_thread_runs; });
    testing::internal::CaptureStderr();
    std::thread([&] {
        run_thread_body([&] {
            CleanupOnFatal cleanup([&] { ++other_thread_runs; });
            fatal("something broke");
        });
        // The cleanup ran and left with the unwinding: a later fatal error finds none.
        run_thread_body([] { fatal("something broke again"); });
    }).join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(other_thread_runs, 1);
    EXPECT_EQ(this_thread_runs, 0);
}

}  // namespace
}  // namespace zav
