// The running instance on the session bus. The first instance owns the application id as
// a well-known bus name; a later launch asks it to present its window before it goes on
// to fail on the taken address, so that a user who starts the program again sees the
// window that is already there. The session bus is per user: no other user's instance is
// ever reached.
#pragma once

#include <gio/gio.h>
#include "compat/toolkit.h"

#include <chrono>
#include <string>

#include "common/gobject_ref.h"

namespace zav {

// How long a launch waits for the running instance, connecting included.
inline constexpr std::chrono::milliseconds PRESENT_CALL_TIMEOUT{1000};

// The object path of the application on the bus: the id with "." turned into "/",
// e.g. "/org/example/App" for "org.example.App".
std::string application_object_path(const char* application_id);

// The session bus this process's environment names: DBUS_SESSION_BUS_ADDRESS, else the
// user's bus socket in XDG_RUNTIME_DIR; empty when there is none. No bus is ever
// launched for the program (GLib would start one on the X display).
std::string session_bus_address();

// What a launch was handed to let it take the focus: the Wayland activation token
// (XDG_ACTIVATION_TOKEN) and the X11 startup-notification id (DESKTOP_STARTUP_ID); either
// may be empty. Desktops and launchers set them; a window may only come to the front with
// one, and a second launch passes them on to the window that comes to the front instead.
struct LaunchActivation {
    std::string activation_token;
    std::string startup_id;
};

// Reads both from the environment.
LaunchActivation read_launch_activation();

// Keeps both as `environment` (an environ-style array) holds them, for
// launch_activation_at_start. Called first thing as the process starts, before any
// library's initialisers (main's .preinit_array, with the environment it is handed: the
// C library's own getenv does not see it yet). GTK 4's initialiser takes both out of the
// environment as the library loads, GTK 3 as it is initialised. Uses the C library only.
void keep_launch_activation(char* const* environment);

// What keep_launch_activation kept; read_launch_activation when it was not called.
LaunchActivation launch_activation_at_start();

// The platform data of the "Activate" call: "activation-token" and "desktop-startup-id",
// each only when it is not empty, as GApplication sends them. A new floating a{sv}.
GVariant* activation_platform_data(const LaunchActivation& launch);

// Reads them back from a call's platform data; what is absent, or not a string, is empty.
LaunchActivation launch_activation_of(GVariant* platform_data);

// What came of asking: the bus connection when one was made in time (for
// `RunningInstanceName`, empty otherwise), and whether an instance presented its window.
struct RunningInstanceAnswer {
    GObjectRef<GDBusConnection> bus;
    bool presented = false;
};

// Asks the instance that owns the application id to present its window, handing on what
// `launch` holds, and waits at most PRESENT_CALL_TIMEOUT; silent whatever happens.
RunningInstanceAnswer ask_running_instance_to_present(const LaunchActivation& launch);

// Presents `window` with what another launch handed on: on Wayland the activation token
// (else the startup id) lets the compositor raise it, on X11 the startup id's time stamp
// gets it past focus-stealing prevention.
void present_for_launch(GtkWindow* window, const LaunchActivation& launch);

// Owns the application id on `bus` while it lives and presents `window` when another
// launch asks (the org.freedesktop.Application "Activate" call). With no bus, or with
// the name owned by someone else, it does nothing.
class RunningInstanceName {
public:
    RunningInstanceName(GDBusConnection* bus, GtkWindow* window);
    ~RunningInstanceName();
    RunningInstanceName(const RunningInstanceName&) = delete;
    RunningInstanceName& operator=(const RunningInstanceName&) = delete;

private:
    GObjectRef<GDBusConnection> bus_;
    guint registration_id_ = 0;
    guint owner_id_ = 0;
};

}  // namespace zav
