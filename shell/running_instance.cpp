#include "shell/running_instance.h"

#include <filesystem>
#include <future>
#include <thread>

#ifndef ZAV_APP_ID
#error "ZAV_APP_ID must name the application id"
#endif

namespace zav {
namespace {

constexpr const char* APPLICATION_ID = ZAV_APP_ID;
constexpr const char* APPLICATION_INTERFACE = "org.freedesktop.Application";
constexpr const char* PRESENT_METHOD = "Activate";

// The one method of the freedesktop application interface that the program offers.
constexpr const char* APPLICATION_INTROSPECTION =
    "<node>"
    "  <interface name='org.freedesktop.Application'>"
    "    <method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "  </interface>"
    "</node>";

GDBusInterfaceInfo* application_interface_info() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(APPLICATION_INTROSPECTION, nullptr);
    return g_dbus_node_info_lookup_interface(node, APPLICATION_INTERFACE);
}

void on_application_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant*, GDBusMethodInvocation* invocation, gpointer window) {
    // Maps the window again when it was hidden or minimised, and raises it.
    gtk_window_present(GTK_WINDOW(window));
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable APPLICATION_VTABLE = {on_application_method_call, nullptr, nullptr, {}};

// Connects to the session bus and makes the call; runs on a thread of its own, so that
// the launch can stop waiting for it after PRESENT_CALL_TIMEOUT however long it takes.
GObjectRef<GDBusConnection> connect_and_ask(const std::string& address, const std::string& object_path) {
    auto bus = GObjectRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    if (!bus) return bus;
    // No instance, or one that does not answer: either way the launch goes on as before.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), APPLICATION_ID, object_path.c_str(), APPLICATION_INTERFACE, PRESENT_METHOD,
        g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(PRESENT_CALL_TIMEOUT.count()), nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    return bus;
}

}  // namespace

std::string application_object_path(const char* application_id) {
    std::string path = std::string("/") + application_id;
    for (char& c : path) {
        if (c == '.') c = '/';
    }
    return path;
}

std::string session_bus_address() {
    if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
        return address;
    }
    if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        std::error_code ignored;
        const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
        if (std::filesystem::is_socket(socket, ignored)) {
            gchar* escaped = g_dbus_address_escape_value(socket.c_str());
            std::string address = std::string("unix:path=") + escaped;
            g_free(escaped);
            return address;
        }
    }
    return {};
}

GObjectRef<GDBusConnection> ask_running_instance_to_present() {
    const std::string address = session_bus_address();
    if (address.empty()) return {};
    std::packaged_task<GObjectRef<GDBusConnection>()> ask(
        [address, path = application_object_path(APPLICATION_ID)] { return connect_and_ask(address, path); });
    std::future<GObjectRef<GDBusConnection>> answer = ask.get_future();
    try {
        // Detached: a bus that hangs keeps only this thread, never the launch.
        std::thread(std::move(ask)).detach();
    } catch (const std::system_error&) {
        return {};
    }
    if (answer.wait_for(PRESENT_CALL_TIMEOUT) != std::future_status::ready) return {};
    return answer.get();
}

RunningInstanceName::RunningInstanceName(GDBusConnection* bus, GtkWindow* window)
    : bus_(GObjectRef<GDBusConnection>::retain(bus)) {
    if (!bus_) return;
    const std::string path = application_object_path(APPLICATION_ID);
    // The registration holds a reference to the window until it is undone.
    registration_id_ =
        g_dbus_connection_register_object(bus_.get(), path.c_str(), application_interface_info(),
                                          &APPLICATION_VTABLE, g_object_ref(window), g_object_unref, nullptr);
    if (registration_id_ == 0) return;  // nothing else is registered on this private connection
    // Never queued: when another process holds the name, this one simply goes without.
    owner_id_ = g_bus_own_name_on_connection(bus_.get(), APPLICATION_ID, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                             nullptr, nullptr, nullptr, nullptr);
}

RunningInstanceName::~RunningInstanceName() {
    if (owner_id_ != 0) g_bus_unown_name(owner_id_);
    if (registration_id_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_id_);
}

}  // namespace zav
