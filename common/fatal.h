// Fatal errors: the one way this program reports a failure it does not recover from.
//
// A fatal error writes one line to standard error naming the failing thread, the
// message and the source location of the failed check; the first one in the process
// adds a hint on getting a backtrace. On the GUI thread ("main") the process then
// exits with status 101. On any other thread a `FatalThreadExit` is thrown, which the
// thread's entry function catches so that only that thread ends.
//
// Cleanup: on the GUI thread a fatal error ends the process without unwinding, so no
// destructor runs there. Work that a failure must undo (files half written, say) is
// registered as a `CleanupOnFatal` instead: a fatal error runs the cleanups of its thread,
// newest first, before its line, on every thread alike. Nothing else is rolled back.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace zav {

inline constexpr int FATAL_EXIT_STATUS = 101;

// Thrown on a thread other than the GUI thread after its diagnostic has been written.
struct FatalThreadExit {};

// Marks the calling thread as the GUI thread; its fatal errors end the process.
void mark_gui_thread();

// Told of a fatal error on the GUI thread after its line and before the process ends, with
// the message of the process's first fatal error (a failure of another thread that this
// one's follows from, or its own): lets the desktop hear of it too. One at a time; called
// at most once, and never again for a fatal error inside it.
using GuiFatalListener = void (*)(std::string_view first_message);

// Installs `listener` (nullptr: none) and returns the one it replaces.
GuiFatalListener set_gui_fatal_listener(GuiFatalListener listener);

// Runs the thread's cleanups, writes the diagnostic line, then ends the process (GUI
// thread) or throws `FatalThreadExit` (any other thread).
[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

// An error where success was required: "<expectation>: <diagnostic form of the error>".
[[noreturn]] void fatal_error(std::string_view expectation, std::string_view error_diagnostic,
                              std::source_location where = std::source_location::current());

// A system call failed where success was required:
// "<expectation>: <diagnostic form of the errno value>" (see common/error_description.h).
[[noreturn]] void fatal_errno(std::string_view expectation, int error_number,
                              std::source_location where = std::source_location::current());

// A value that had to be present was absent.
[[noreturn]] void fatal_absent(std::string_view what,
                               std::source_location where = std::source_location::current());

// Registers `cleanup` for as long as this object lives: a fatal error on this thread
// meanwhile runs it once, before the error's line. Leaving scope runs nothing.
class CleanupOnFatal {
public:
    explicit CleanupOnFatal(std::function<void()> cleanup);
    CleanupOnFatal(const CleanupOnFatal&) = delete;
    CleanupOnFatal& operator=(const CleanupOnFatal&) = delete;
    ~CleanupOnFatal();

private:
    friend void fatal(std::string_view message, std::source_location where);
    // Runs, and forgets, every cleanup of the calling thread.
    static void run_all();

    std::function<void()> cleanup_;
    CleanupOnFatal* older_;  // the thread's cleanup registered before this one
};

// Returns `value` when it is non-null, else a fatal "absent value" error.
template <class T>
T* require_present(T* value, std::string_view what, std::source_location where = std::source_location::current()) {
    if (value == nullptr) fatal_absent(what, where);
    return value;
}

// Reports the exception being handled (call from a catch block) as a fatal error of the
// calling thread: "an exception ended the thread's work: <its what() text>".
[[noreturn]] void fatal_from_current_exception(std::source_location where = std::source_location::current());

// Runs the body of a thread that is not the GUI thread, turning its fatal errors into
// a quiet end of that thread alone. False when a fatal error ended the body. Any other
// exception (an io_context or acceptor that cannot be made for want of descriptors or
// memory, say) becomes that thread's fatal error first, so nothing leaves this function.
template <class Body>
bool run_thread_body(Body&& body) noexcept {
    try {
        try {
            body();
        } catch (const FatalThreadExit&) {
            throw;
        } catch (...) {
            fatal_from_current_exception();
        }
        return true;
    } catch (...) {
        // FatalThreadExit, or, with no memory left to report an exception, whatever the
        // report threw: either way the thread ends here.
        return false;
    }
}

}  // namespace zav
