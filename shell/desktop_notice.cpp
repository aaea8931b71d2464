#include "shell/desktop_notice.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "shell/application_id.h"

namespace zav {
namespace {

using Clock = std::chrono::steady_clock;

// Urgency "critical": the notice stays until the user dismisses it, as a failure should.
constexpr guchar CRITICAL_URGENCY = 2;

// GLib's timeout for a call that has `deadline` left: at least 1 ms, as 0 would mean
// GLib's default of 25 s.
int milliseconds_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 1));
}

// Calls METHOD of the notification service; its reply, or nullptr when there is none in time.
GVariant* call_service(GDBusConnection* bus, const char* method, GVariant* parameters, const GVariantType* reply,
                       Clock::time_point deadline) {
    return g_dbus_connection_call_sync(bus, NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE,
                                       method, parameters, reply, G_DBUS_CALL_FLAGS_NONE,
                                       milliseconds_left(deadline), nullptr, nullptr);
}

// Whether the service reads markup in bodies ("body-markup" among its capabilities);
// nothing when it does not answer.
std::optional<bool> reads_body_markup(GDBusConnection* bus, Clock::time_point deadline) {
    GVariant* reply = call_service(bus, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), deadline);
    if (reply == nullptr) return std::nullopt;
    GVariantIter* capabilities = nullptr;
    g_variant_get(reply, "(as)", &capabilities);
    bool markup = false;
    const gchar* capability = nullptr;
    while (g_variant_iter_next(capabilities, "&s", &capability)) {
        if (std::string_view(capability) == "body-markup") markup = true;
    }
    g_variant_iter_free(capabilities);
    g_variant_unref(reply);
    return markup;
}

std::string markup_escaped(const std::string& text) {
    gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
    std::string result(escaped);
    g_free(escaped);
    return result;
}

}  // namespace

bool send_desktop_notice(GDBusConnection* bus, const DesktopNotice& notice, std::chrono::milliseconds limit) {
    if (bus == nullptr) return false;
    const Clock::time_point deadline = Clock::now() + limit;
    const std::optional<bool> markup = reads_body_markup(bus, deadline);
    if (!markup) return false;
    const std::string body = *markup ? markup_escaped(notice.body) : notice.body;

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(APPLICATION_ID));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(CRITICAL_URGENCY));
    // The desktop entry's icon is named after the application id.
    GVariant* parameters =
        g_variant_new("(susss@asa{sv}i)", NOTICE_APP_NAME, 0U, APPLICATION_ID, notice.summary.c_str(),
                      body.c_str(), g_variant_new_strv(nullptr, 0), &hints, -1);
    GVariant* reply = call_service(bus, "Notify", parameters, G_VARIANT_TYPE("(u)"), deadline);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

}  // namespace zav
