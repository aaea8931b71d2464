/*
 * Lets a second launch hand over to the instance already running, over the session bus. The
 * launching side keeps its activation data early, then ask_running_instance_to_present sends it in
 * one Activate call from a detached thread. The running side is RunningInstanceName, which exports
 * the object and owns the application id; its handler unpacks the same data and passes it to
 * present_for_launch. Both sides share the dictionary keys and the object path derived from the
 * id. Trouble with the bus is not fatal: the asking side then gets an answer that says nothing was
 * presented.
 */
#include "shell/running_instance.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "shell/application_id.h"

namespace zav {
namespace {

constexpr const char* APPLICATION_INTERFACE = "org.freedesktop.Application";
constexpr const char* PRESENT_METHOD = "Activate";
// The platform-data keys and environment variables GApplication uses for the same.
constexpr const char* ACTIVATION_TOKEN_KEY = "activation-token";
constexpr const char* STARTUP_ID_KEY = "desktop-startup-id";
constexpr const char* ACTIVATION_TOKEN_VARIABLE = "XDG_ACTIVATION_TOKEN";
constexpr const char* STARTUP_ID_VARIABLE = "DESKTOP_STARTUP_ID";

// The one method of the freedesktop application interface that the program offers.
constexpr const char* APPLICATION_INTROSPECTION =
    "<node>"
    "  <interface name='org.freedesktop.Application'>"
    "    <method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "  </interface>"
    "</node>";

// The XML is parsed once and the node is never freed, because the returned interface description
// points into it and must outlive any registration made with it.
GDBusInterfaceInfo* application_interface_info() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(APPLICATION_INTROSPECTION, nullptr);
    return g_dbus_node_info_lookup_interface(node, APPLICATION_INTERFACE);
}

void on_application_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer window) {
    // GDBus checks the arguments against the introspection data before calling the handler, so
    // child 0 exists and is an a{sv}.
    GVariant* platform_data = g_variant_get_child_value(parameters, 0);
    present_for_launch(GTK_WINDOW(window), launch_activation_of(platform_data));
    g_variant_unref(platform_data);
    // The empty reply goes out only after the window was presented; the caller takes its arrival
    // as proof that it may count on this instance.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// What the process was launched with, kept before anything could take it out of the
// environment. Plain data, initialised before any code runs: it is written before the
// program's own static initialisers have run.
struct KeptActivation {
    // Tells a launch that had neither variable from one where nothing was kept: only the latter
    // falls back to reading the environment.
    bool kept;
    char* token;
    char* startup_id;
};
KeptActivation kept_activation{.kept = false, .token = nullptr, .startup_id = nullptr};

// Text that is not valid UTF-8 counts as absent, since g_variant_new_string accepts only UTF-8.
std::string environment_value(const char* name) {
    const char* value = g_getenv(name);
    return value != nullptr && g_utf8_validate(value, -1, nullptr) ? value : "";
}

std::string platform_data_string(GVariant* platform_data, const char* key) {
    const char* value = nullptr;
    if (platform_data == nullptr || !g_variant_is_of_type(platform_data, G_VARIANT_TYPE_VARDICT)) return {};
    // "&s" lends a pointer into platform_data, so the text is copied into the returned string
    // before the caller drops its reference. A missing key, or a value that is not a string, gives
    // an empty string.
    return g_variant_lookup(platform_data, key, "&s", &value) ? value : "";
}

const GDBusInterfaceVTable APPLICATION_VTABLE = {on_application_method_call, nullptr, nullptr, {}};

// Connects to the session bus and makes the call; runs on a thread of its own, so that
// the launch can stop waiting for it after PRESENT_CALL_TIMEOUT however long it takes.
RunningInstanceAnswer connect_and_ask(const std::string& address, const std::string& object_path,
                                      const LaunchActivation& launch) {
    RunningInstanceAnswer answer;
    answer.bus = GObjectRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    // Without a connection the answer keeps its null bus; when only the call below fails, the
    // answer still carries the open connection.
    if (!answer.bus) return answer;
    // No instance, or one that does not answer: either way the launch goes on as before.
    GVariant* reply = g_dbus_connection_call_sync(
        answer.bus.get(), APPLICATION_ID, object_path.c_str(), APPLICATION_INTERFACE, PRESENT_METHOD,
        g_variant_new("(@a{sv})", activation_platform_data(launch)), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        static_cast<int>(PRESENT_CALL_TIMEOUT.count()), nullptr, nullptr);
    if (reply != nullptr) {
        answer.presented = true;
        g_variant_unref(reply);
    }
    return answer;
}

}  // namespace

// Turns "org.example.App" into "/org/example/App". Only dots are replaced, so the id's other
// characters must already be ones an object path allows.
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
        // The error_code overload does not throw, so a missing or unreadable path simply means no
        // address.
        if (std::filesystem::is_socket(socket, ignored)) {
            // D-Bus addresses reserve characters such as commas, so the path is escaped:
            // "/run/user/1000" gives "unix:path=/run/user/1000/bus".
            gchar* escaped = g_dbus_address_escape_value(socket.c_str());
            std::string address = std::string("unix:path=") + escaped;
            g_free(escaped);
            return address;
        }
    }
    return {};
}

LaunchActivation read_launch_activation() {
    return {.activation_token = environment_value(ACTIVATION_TOKEN_VARIABLE),
            .startup_id = environment_value(STARTUP_ID_VARIABLE)};
}

// Works on the array it is given with plain C calls, as it may run before GLib's initialisers. The
// values are duplicated, so later changes to the environment cannot reach them; checking their
// encoding is left to launch_activation_at_start.
void keep_launch_activation(char* const* environment) {
    const auto keep = [environment](const char* name) -> char* {
        const std::size_t length = std::strlen(name);
        for (char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
            // The '=' test stops a longer name with the same beginning from matching. For
            // "DESKTOP_STARTUP_ID=abc" the length is 18, entry[18] is '=' and the copy starts at
            // 19, giving "abc".
            if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
                return ::strdup(*entry + length + 1);
        }
        return nullptr;
    };
    std::free(kept_activation.token);  // a second call replaces what the first kept
    std::free(kept_activation.startup_id);
    kept_activation = {
        .kept = true, .token = keep(ACTIVATION_TOKEN_VARIABLE), .startup_id = keep(STARTUP_ID_VARIABLE)};
}

// Once something was kept, the environment is not read again, even if both values are null: a
// library may have changed it since.
LaunchActivation launch_activation_at_start() {
    if (!kept_activation.kept) return read_launch_activation();
    const auto text = [](const char* value) {
        return value != nullptr && g_utf8_validate(value, -1, nullptr) ? std::string(value) : std::string();
    };
    return {.activation_token = text(kept_activation.token), .startup_id = text(kept_activation.startup_id)};
}

// Returns a floating reference, which the "@a{sv}" in connect_and_ask's g_variant_new takes over.
// Empty values are left out; with both empty the result is still a valid, empty dictionary.
GVariant* activation_platform_data(const LaunchActivation& launch) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    if (!launch.activation_token.empty()) {
        g_variant_builder_add(&builder, "{sv}", ACTIVATION_TOKEN_KEY,
                              g_variant_new_string(launch.activation_token.c_str()));
    }
    if (!launch.startup_id.empty()) {
        g_variant_builder_add(&builder, "{sv}", STARTUP_ID_KEY, g_variant_new_string(launch.startup_id.c_str()));
    }
    return g_variant_builder_end(&builder);
}

LaunchActivation launch_activation_of(GVariant* platform_data) {
    return {.activation_token = platform_data_string(platform_data, ACTIVATION_TOKEN_KEY),
            .startup_id = platform_data_string(platform_data, STARTUP_ID_KEY)};
}

// With token "t1" and startup id "s1", Wayland uses "t1" and X11 uses "s1"; Wayland falls back to
// "s1" only when the token is empty. The id has to be set before present_window, as it applies to
// the next present.
void present_for_launch(GtkWindow* window, const LaunchActivation& launch) {
    std::string startup_id;
    switch (windowing_system_of(GTK_WIDGET(window))) {
    case WindowingSystem::wayland:
        startup_id = launch.activation_token.empty() ? launch.startup_id : launch.activation_token;
        break;
    case WindowingSystem::x11:
        startup_id = launch.startup_id;
        break;
    case WindowingSystem::other:
        break;
    }
    if (!startup_id.empty()) set_startup_id_for_next_present(window, startup_id.c_str());
    present_window(window);
}

RunningInstanceAnswer ask_running_instance_to_present(const LaunchActivation& launch) {
    const std::string address = session_bus_address();
    if (address.empty()) return {};
    // The task owns copies of the address, path and launch data, because its thread may still be
    // running after this function has returned.
    std::packaged_task<RunningInstanceAnswer()> ask([address, path = application_object_path(APPLICATION_ID),
                                                     launch] { return connect_and_ask(address, path, launch); });
    // Taken before the task is moved into the thread. A packaged_task's future does not wait in
    // its destructor, unlike one from std::async, so giving up below really returns.
    std::future<RunningInstanceAnswer> answer = ask.get_future();
    try {
        // Detached: a bus that hangs keeps only this thread, never the launch.
        std::thread(std::move(ask)).detach();
    } catch (const std::system_error&) {
        return {};
    }
    // This limit covers connecting and calling together, while the call's own timeout starts only
    // once connected. An answer that comes later is discarded along with its connection.
    if (answer.wait_for(PRESENT_CALL_TIMEOUT) != std::future_status::ready) return {};
    return answer.get();
}

// The object is registered before the name is requested, so a launch that finds the name also
// finds something to call. A null bus leaves both steps undone.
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

// Undone in reverse: the name goes first, so new launches stop finding this instance before its
// object disappears. Unregistering needs bus_, which is still held here, and releases the
// reference to the window.
RunningInstanceName::~RunningInstanceName() {
    if (owner_id_ != 0) g_bus_unown_name(owner_id_);
    if (registration_id_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_id_);
}

}  // namespace zav
