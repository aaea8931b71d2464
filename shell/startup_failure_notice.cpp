/*
 * Turns a fatal error during start-up into a desktop notice. A failing step first notes its cause
 * and detail in one mutex-guarded record, from whichever thread it runs on. The listener for fatal
 * errors then copies that record, words the notice and sends it on the registered bus, so the note
 * has to come before the fatal call. The listener stays registered until the first page commits or
 * its owner is destroyed.
 */
#include "shell/startup_failure_notice.h"

#include <mutex>
#include <utility>

#include "common/fatal.h"
#include "common/fixed_address.h"
#include "common/signal_connection.h"

namespace zav {
namespace {

constexpr const char* SUMMARY = "ZAV Admin could not start";

struct NotedFailure {
    std::mutex mutex;
    StartupFailure cause = StartupFailure::unknown;  // guarded by mutex
    std::string detail;                              // guarded by mutex
};

NotedFailure& noted_failure() {
    static NotedFailure noted;
    return noted;
}

// The bus of the live StartupFailureNotices, for the listener; GUI thread only.
GDBusConnection* notice_bus = nullptr;

void send_startup_failure_notice(std::string_view first_message) {
    NotedFailure& noted = noted_failure();
    StartupFailure cause = StartupFailure::unknown;
    std::string detail;
    {
        // Copied out so that the lock is not held while the notice is sent, which may take up to
        // STARTUP_NOTICE_LIMIT; another thread can still note a cause meanwhile.
        const std::scoped_lock lock(noted.mutex);
        cause = noted.cause;
        detail = noted.detail;
    }
    static_cast<void>(send_desktop_notice(notice_bus, startup_failure_notice(cause, detail, first_message),
                                          STARTUP_NOTICE_LIMIT));
}

}  // namespace

void note_startup_failure(StartupFailure cause, std::string detail) {
    NotedFailure& noted = noted_failure();
    const std::scoped_lock lock(noted.mutex);
    // The value unknown doubles as the mark of an empty record, so noting unknown does not take
    // the place: a later, more exact cause still replaces it.
    if (noted.cause != StartupFailure::unknown) return;
    noted.cause = cause;
    noted.detail = std::move(detail);
}

DesktopNotice startup_failure_notice(StartupFailure cause, std::string_view detail,
                                     std::string_view first_message) {
    std::string body;
    switch (cause) {
    case StartupFailure::sandbox_unavailable:
        body = "The sandbox that keeps its page apart from your files could not start (";
        body += detail;
        body +=
            "). On Ubuntu 23.10 or later, AppArmor allows it only with the program's AppArmor profile, "
            "/etc/apparmor.d/zav-admin: the package installs it, and the README says how for a build from "
            "source. Elsewhere, install bubblewrap and allow user namespaces. ZAV Admin never runs its page "
            "without the sandbox.";
        break;
    case StartupFailure::web_process_unconfined:
        body = "WebKit started its page outside the sandbox (";
        body += detail;
        body +=
            "). It does so inside Flatpak or a container where the sandbox does not work: start ZAV Admin "
            "outside it. ZAV Admin never runs its page without the sandbox.";
        break;
    case StartupFailure::address_held:
        body = "Its address ";
        body += LISTEN_ADDRESS;
        body +=
            " is taken by another program, or by ZAV Admin of another user of this computer: one user at "
            "a time can run it. Close that one and start ZAV Admin again; \"sudo ss -ltnp 'sport = :";
        body += std::to_string(LISTEN_PORT);
        body += "'\" shows which program holds it, and whose.";
        break;
    case StartupFailure::unknown:
        body = "It stopped at start-up: ";
        body += first_message;
        body += ". The journal holds the whole line (journalctl --user -b).";
        break;
    }
    return {.summary = SUMMARY, .body = std::move(body)};
}

StartupFailureNotices::StartupFailureNotices(GObjectRef<GDBusConnection> bus) : bus_(std::move(bus)) {
    if (!bus_) return;
    notice_bus = bus_.get();
    set_gui_fatal_listener(send_startup_failure_notice);
}

StartupFailureNotices::~StartupFailureNotices() { end(); }

void StartupFailureNotices::end() {
    // bus_ also tells whether the listener is registered: after the first commit has ended the
    // notices, the destructor's call stops here.
    if (!bus_) return;
    // Unregistered before the reference is dropped, so that the listener cannot run with a
    // connection this object no longer holds.
    set_gui_fatal_listener(nullptr);
    notice_bus = nullptr;
    bus_.reset();
}

// The handler keeps a bare pointer to this object, which must therefore outlive either the view or
// its first commit. It disconnects itself after that commit, so later page loads do not reach it.
void StartupFailureNotices::end_on_first_commit(WebKitWebView* web_view) {
    const auto on_load_changed = [](WebKitWebView* view, WebKitLoadEvent event, gpointer notices) {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        static_cast<StartupFailureNotices*>(notices)->end();
        g_signal_handlers_disconnect_by_data(view, notices);
    };
    require_handler_connected(g_signal_connect(web_view, "load-changed", G_CALLBACK(+on_load_changed), this));
}

}  // namespace zav
