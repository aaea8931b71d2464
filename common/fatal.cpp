#include "common/fatal.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "common/error_description.h"
#include "common/write_all.h"

namespace zav {
namespace {

thread_local bool is_gui_thread = false;
std::atomic<bool> any_fatal_reported{false};
std::atomic<GuiFatalListener> gui_fatal_listener{nullptr};

// The process's first fatal message, for the GUI thread's listener.
std::mutex first_message_mutex;
std::string first_message;  // guarded by first_message_mutex

void keep_if_first(std::string_view message) {
    const std::scoped_lock lock(first_message_mutex);
    if (first_message.empty()) first_message = message;
}

std::string first_fatal_message() {
    const std::scoped_lock lock(first_message_mutex);
    return first_message;
}

// Unnamed threads show this placeholder in place of a name.
constexpr std::string_view UNNAMED_THREAD = "<unnamed>";

}  // namespace

void mark_gui_thread() { is_gui_thread = true; }

GuiFatalListener set_gui_fatal_listener(GuiFatalListener listener) {
    return gui_fatal_listener.exchange(listener);
}

void fatal(std::string_view message, std::source_location where) {
    // First, so that whoever reads the line finds the cleanup done.
    CleanupOnFatal::run_all();
    std::string line = "zav-admin: thread '";
    line += is_gui_thread ? std::string_view("main") : UNNAMED_THREAD;
    line += "' failed at ";
    line += where.file_name();
    line += ':' + std::to_string(where.line()) + ':' + std::to_string(where.column()) + ": ";
    line += message;
    line += '\n';
    if (!any_fatal_reported.exchange(true)) {
        line +=
            "note: to obtain a backtrace, run the program under gdb: "
            "gdb -batch -ex run -ex 'thread apply all bt' zav-admin\n";
    }
    // One write, so that lines of two failing threads never interleave. A failure leaves
    // nowhere to report it.
    static_cast<void>(write_all(STDERR_FILENO, line));
    keep_if_first(message);

    if (is_gui_thread) {
        // Taken out first: a fatal error inside it ends the process without calling it again.
        if (const GuiFatalListener listener = gui_fatal_listener.exchange(nullptr))
            listener(first_fatal_message());
        std::fflush(nullptr);
        ::_exit(FATAL_EXIT_STATUS);
    }
    throw FatalThreadExit{};
}

void fatal_error(std::string_view expectation, std::string_view error_diagnostic, std::source_location where) {
    std::string message(expectation);
    message += ": ";
    message += error_diagnostic;
    fatal(message, where);
}

void fatal_errno(std::string_view expectation, int error_number, std::source_location where) {
    fatal_error(expectation, describe_errno(error_number), where);
}

void fatal_from_current_exception(std::source_location where) {
    std::string what;
    try {
        throw;
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
        what = "an exception of unknown type";
    }
    fatal_error("an exception ended the thread's work", what, where);
}

void fatal_absent(std::string_view what, std::source_location where) {
    std::string message = "a value that had to be present was absent: ";
    message += what;
    fatal(message, where);
}

namespace {

thread_local CleanupOnFatal* newest_cleanup = nullptr;

}  // namespace

CleanupOnFatal::CleanupOnFatal(std::function<void()> cleanup)
    : cleanup_(std::move(cleanup)), older_(std::exchange(newest_cleanup, this)) {}

CleanupOnFatal::~CleanupOnFatal() {
    // Usually the newest; one that already ran is no longer listed.
    for (CleanupOnFatal** link = &newest_cleanup; *link != nullptr; link = &(*link)->older_) {
        if (*link == this) {
            *link = older_;
            return;
        }
    }
}

void CleanupOnFatal::run_all() {
    // Each leaves the list before it runs, so that a fatal error inside it cannot run it again.
    while (CleanupOnFatal* cleanup = newest_cleanup) {
        newest_cleanup = cleanup->older_;
        cleanup->cleanup_();
    }
}

}  // namespace zav
