// A notice on the desktop, through the session's notification service: the one way to
// tell a user who started the program from a menu, where standard error reaches no one.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <string>

namespace zav {

// The well-known name, object path and interface under which desktops offer the
// freedesktop.org notification service.
inline constexpr const char* NOTIFICATIONS_SERVICE = "org.freedesktop.Notifications";
inline constexpr const char* NOTIFICATIONS_PATH = "/org/freedesktop/Notifications";
inline constexpr const char* NOTIFICATIONS_INTERFACE = "org.freedesktop.Notifications";

// The application name the notices carry.
inline constexpr const char* NOTICE_APP_NAME = "ZAV Admin";

struct DesktopNotice {
    std::string summary;  // one line
    std::string body;     // plain text, several sentences
};

// Sends `notice` as the application "ZAV Admin" with the desktop entry's icon, urgent, on
// `bus` (none: nothing), waiting for the service at most `limit` in all. False when no
// service answered in time. The body is escaped where the service reads markup in it.
bool send_desktop_notice(GDBusConnection* bus, const DesktopNotice& notice, std::chrono::milliseconds limit);

}  // namespace zav
