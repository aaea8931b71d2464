// What the desktop is told when the program cannot start. The fatal line on standard
// error stays the whole story; started from a menu, though, no one reads it, so while
// start-up runs a fatal error also sends a notice (shell/desktop_notice.h) that says in
// plain words why, and what to do.
#pragma once

#include <gio/gio.h>
#include "compat/web_engine.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/gobject_ref.h"
#include "shell/desktop_notice.h"

namespace zav {

// How long a failing start-up waits for the notification service, in all.
inline constexpr std::chrono::milliseconds STARTUP_NOTICE_LIMIT{1000};

// Why start-up fails, as far as a user can act on it.
enum class StartupFailure : std::uint8_t {
    unknown,                 // the fatal message is all there is to say
    sandbox_unavailable,     // bubblewrap cannot set up the web process's sandbox
    web_process_unconfined,  // WebKit started the web process outside its sandbox
    address_held,            // another program holds the server's address
};

// Notes why start-up is failing, just before the fatal error that follows from it; any
// thread. The first note stands. `detail`: what the failing step itself said.
void note_startup_failure(StartupFailure cause, std::string detail = {});

// The notice for a start-up that failed for `cause`, which the failing step explained with
// `detail`; `first_message` is the process's first fatal message.
DesktopNotice startup_failure_notice(StartupFailure cause, std::string_view detail,
                                     std::string_view first_message);

// While it lives, and until `end`, a fatal error on the GUI thread also sends the notice
// for what was noted on `bus`. With no bus (none in time, or a running instance took over
// the launch) it does nothing. One at a time; GUI thread.
class StartupFailureNotices {
public:
    explicit StartupFailureNotices(GObjectRef<GDBusConnection> bus);
    ~StartupFailureNotices();
    StartupFailureNotices(const StartupFailureNotices&) = delete;
    StartupFailureNotices& operator=(const StartupFailureNotices&) = delete;

    // Start-up is over: later fatal errors are the running program's, told as always.
    void end();
    // Ends it once `web_view` has committed its first page, which the sandbox check of the
    // web process (connected before) has then passed.
    void end_on_first_commit(WebKitWebView* web_view);

private:
    GObjectRef<GDBusConnection> bus_;
};

}  // namespace zav
