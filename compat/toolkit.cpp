#include "compat/toolkit.h"

#include <algorithm>

#include "common/signal_connection.h"

// GTK 4.18 deprecates its X11 backend's functions (they stay, and the program needs them
// where X11 has no GTK 4 call); GTK 4.10 the startup notification ones GTK 3 needs here.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
#if GTK_MAJOR_VERSION >= 4
#include <gdk/x11/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#endif
#else
#include <gdk/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#endif

namespace zav {
namespace {

// A handler and the data it is given, as one signal connection's user data.
template <class Handler>
struct Connection {
    Handler handler;
    gpointer data;
    GDestroyNotify release;
};

template <class Handler>
void connect_through(gpointer instance, const char* signal, GCallback trampoline, Handler handler, gpointer data,
                     GDestroyNotify release) {
    auto* connection = new Connection<Handler>{handler, data, release};
    const GClosureNotify release_connection = [](gpointer owned, GClosure*) {
        auto* ended = static_cast<Connection<Handler>*>(owned);
        if (ended->release != nullptr) ended->release(ended->data);
        delete ended;
    };
    require_handler_connected(
        g_signal_connect_data(instance, signal, trampoline, connection, release_connection, GConnectFlags(0)));
}

template <class Handler>
const Connection<Handler>& connection_of(gpointer user_data) {
    return *static_cast<const Connection<Handler>*>(user_data);
}

#if GTK_MAJOR_VERSION >= 4
// The one main loop of the GUI thread while it runs.
GMainLoop* running_loop = nullptr;

// GTK 4 keeps a window's icon on its surface: the image waits here until there is one.
constexpr const char* ICON_KEY = "zav-window-icon";
constexpr const char* CENTRED_KEY = "zav-centred-on-realize";

// The size a window's child asks for until it has it, as GTK 3's gtk_window_resize
// sizes the window's content: GTK 4's default size would count the title bar it draws
// itself on Wayland as well. The request then goes, so that the user can make the window
// smaller; the window keeps the size it has.
struct InitialSize {
    int width;
    int height;
};
constexpr const char* INITIAL_SIZE_KEY = "zav-initial-size";

gboolean release_initial_size_once_reached(GtkWidget* child, GdkFrameClock*, gpointer size_data) {
    const auto* size = static_cast<const InitialSize*>(size_data);
    if (gtk_widget_get_width(child) < size->width || gtk_widget_get_height(child) < size->height) {
        return G_SOURCE_CONTINUE;
    }
    gtk_widget_set_size_request(child, -1, -1);
    return G_SOURCE_REMOVE;
}

void apply_icon_to_surface(GtkWindow* window) {
    auto* icon = static_cast<GdkTexture*>(g_object_get_data(G_OBJECT(window), ICON_KEY));
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (icon == nullptr || surface == nullptr || !GDK_IS_TOPLEVEL(surface)) return;
    GList icons{.data = icon, .next = nullptr, .prev = nullptr};
    gdk_toplevel_set_icon_list(GDK_TOPLEVEL(surface), &icons);
}

// The monitor under the pointer, as GTK 3 centres on; the first one when that is unknown.
GdkMonitor* monitor_under_pointer(GdkDisplay* display, Display* xdisplay) {
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned int mask = 0;
    if (XQueryPointer(xdisplay, DefaultRootWindow(xdisplay), &root, &child, &x, &y, &window_x, &window_y, &mask)) {
        GListModel* monitors = gdk_display_get_monitors(display);
        for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
            auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
            g_object_unref(monitor);  // the display keeps it
            GdkRectangle area{};
            gdk_monitor_get_geometry(monitor, &area);
            if (x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height) return monitor;
        }
    }
    return first_monitor(display);
}

// Before the X11 window is mapped: moves it to the centre of the work area of the monitor
// under the pointer, kept inside it, and tells the window manager the program chose that
// place, as GTK 3 does for GTK_WIN_POS_CENTER.
void on_realize_centre(GtkWidget* widget, gpointer) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
    if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return;
    GdkDisplay* display = gdk_surface_get_display(surface);
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    GdkMonitor* monitor = monitor_under_pointer(display, xdisplay);
    if (monitor == nullptr) return;
    GdkRectangle area{};
    gdk_x11_monitor_get_workarea(monitor, &area);
    const auto* size = static_cast<const InitialSize*>(g_object_get_data(G_OBJECT(widget), INITIAL_SIZE_KEY));
    const int width = size != nullptr ? size->width : 0;
    const int height = size != nullptr ? size->height : 0;
    const int x = area.x + std::max(0, (area.width - width) / 2);
    const int y = area.y + std::max(0, (area.height - height) / 2);

    const Window xid = gdk_x11_surface_get_xid(surface);
    XSizeHints* hints = XAllocSizeHints();
    long supplied = 0;
    XGetWMNormalHints(xdisplay, xid, hints, &supplied);
    hints->flags |= PPosition;
    hints->x = x;
    hints->y = y;
    XSetWMNormalHints(xdisplay, xid, hints);
    XFree(hints);
    XMoveWindow(xdisplay, xid, x, y);
}
#else
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer user_data) {
    const auto& connection = connection_of<WindowCloseHandler>(user_data);
    return connection.handler(connection.data);
}

gboolean on_key_press_event(GtkWidget*, GdkEventKey* event, gpointer user_data) {
    const auto& connection = connection_of<KeyPressHandler>(user_data);
    return connection.handler(event->keyval, static_cast<GdkModifierType>(event->state), connection.data);
}
#endif

}  // namespace

#if GTK_MAJOR_VERSION >= 4

void choose_window_renderer() { g_setenv("GSK_RENDERER", "cairo", FALSE); }

bool initialise_toolkit(const char*) { return gtk_init_check() != FALSE; }

void present_window(GtkWindow* window) {
    // GDK 4 does not notice an X11 window that was unmapped behind its back (no window
    // manager to say so), and would only raise it: hidden first, it is mapped again.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (surface != nullptr && GDK_IS_X11_SURFACE(surface)) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface)),
                                 gdk_x11_surface_get_xid(surface), &attributes) != 0 &&
            attributes.map_state == IsUnmapped) {
            gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
        }
    }
    gtk_window_present(window);
}

void set_x11_window_class(const char* window_class) {
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_X11_DISPLAY(display))
        gdk_x11_display_set_program_class(display, window_class);
}

ToolkitScreen* default_toolkit_screen() { return gdk_display_get_default(); }

GdkMonitor* first_monitor(ToolkitScreen* screen) {
    GListModel* monitors = gdk_display_get_monitors(screen);
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
    if (monitor != nullptr) g_object_unref(monitor);  // the display keeps it
    return monitor;
}

GtkWindow* new_toplevel_window() { return GTK_WINDOW(g_object_ref_sink(gtk_window_new())); }

void destroy_window(GtkWindow* window) { gtk_window_destroy(window); }

void set_window_child(GtkWindow* window, GtkWidget* child) { gtk_window_set_child(window, child); }

GtkWidget* window_child(GtkWindow* window) { return gtk_window_get_child(window); }

void set_initial_window_size(GtkWindow* window, int width, int height) {
    auto* size = new InitialSize{.width = width, .height = height};
    g_object_set_data_full(G_OBJECT(window), INITIAL_SIZE_KEY, size,
                           [](gpointer owned) { delete static_cast<InitialSize*>(owned); });
    GtkWidget* child = gtk_window_get_child(window);
    if (child == nullptr) {
        gtk_window_set_default_size(window, width, height);
        return;
    }
    gtk_widget_set_size_request(child, width, height);
    gtk_widget_add_tick_callback(child, release_initial_size_once_reached, new InitialSize(*size),
                                 [](gpointer owned) { delete static_cast<InitialSize*>(owned); });
}

void centre_window_on_screen(GtkWindow* window) {
    if (g_object_get_data(G_OBJECT(window), CENTRED_KEY) != nullptr) return;  // once is enough
    g_object_set_data(G_OBJECT(window), CENTRED_KEY, GINT_TO_POINTER(1));
    require_handler_connected(g_signal_connect(window, "realize", G_CALLBACK(on_realize_centre), nullptr));
}

bool set_window_icon_from_file(GtkWindow* window, const char* path, GError** error) {
    // The loader GTK 3 uses for the same call, so that the same files load, or fail alike.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path, error);
    if (pixbuf == nullptr) return false;
    GdkTexture* icon = gdk_texture_new_for_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    g_object_set_data_full(G_OBJECT(window), ICON_KEY, icon, g_object_unref);
    if (gtk_widget_get_realized(GTK_WIDGET(window))) {
        apply_icon_to_surface(window);
    } else {
        require_handler_connected(g_signal_connect(
            window, "realize",
            G_CALLBACK(+[](GtkWidget* widget, gpointer) { apply_icon_to_surface(GTK_WINDOW(widget)); }), nullptr));
    }
    return true;
}

bool window_has_icon(GtkWindow* window) { return g_object_get_data(G_OBJECT(window), ICON_KEY) != nullptr; }

void show_window(GtkWindow* window) { gtk_window_present(window); }

void run_main_loop() {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    running_loop = loop;
    g_main_loop_run(loop);
    running_loop = nullptr;
    g_main_loop_unref(loop);
}

void quit_main_loop() {
    if (running_loop != nullptr) g_main_loop_quit(running_loop);
}

bool main_loop_running() { return running_loop != nullptr && g_main_loop_is_running(running_loop); }

void connect_window_close(GtkWindow* window, WindowCloseHandler on_close, gpointer data, GDestroyNotify release) {
    const auto trampoline = +[](GtkWindow*, gpointer user_data) -> gboolean {
        const auto& connection = connection_of<WindowCloseHandler>(user_data);
        return connection.handler(connection.data);
    };
    connect_through(window, "close-request", G_CALLBACK(trampoline), on_close, data, release);
}

void connect_key_press(GtkWindow* window, KeyPressHandler on_key, gpointer data, GDestroyNotify release) {
    // In the capture phase: the window sees the key before the web view, as GTK 3's
    // "key-press-event" on the window does.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    const auto trampoline = +[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType modifiers,
                                gpointer user_data) -> gboolean {
        const auto& connection = connection_of<KeyPressHandler>(user_data);
        return connection.handler(keyval, modifiers, connection.data);
    };
    connect_through(keys, "key-pressed", G_CALLBACK(trampoline), on_key, data, release);
    gtk_widget_add_controller(GTK_WIDGET(window), keys);  // the window owns the controller
}

#else

void choose_window_renderer() {}

bool initialise_toolkit(const char* program_name) {
    int argc = 1;
    char* arguments[] = {const_cast<char*>(program_name), nullptr};
    char** argv = arguments;
    return gtk_init_check(&argc, &argv) != FALSE;
}

void set_x11_window_class(const char* window_class) { gdk_set_program_class(window_class); }

ToolkitScreen* default_toolkit_screen() { return gdk_screen_get_default(); }

GdkMonitor* first_monitor(ToolkitScreen* screen) {
    return gdk_display_get_monitor(gdk_screen_get_display(screen), 0);
}

GtkWindow* new_toplevel_window() { return GTK_WINDOW(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL))); }

void destroy_window(GtkWindow* window) { gtk_widget_destroy(GTK_WIDGET(window)); }

void set_window_child(GtkWindow* window, GtkWidget* child) { gtk_container_add(GTK_CONTAINER(window), child); }

GtkWidget* window_child(GtkWindow* window) { return gtk_bin_get_child(GTK_BIN(window)); }

void set_initial_window_size(GtkWindow* window, int width, int height) {
    gtk_window_resize(window, width, height);
}

void centre_window_on_screen(GtkWindow* window) { gtk_window_set_position(window, GTK_WIN_POS_CENTER); }

bool set_window_icon_from_file(GtkWindow* window, const char* path, GError** error) {
    return gtk_window_set_icon_from_file(window, path, error) != FALSE;
}

bool window_has_icon(GtkWindow* window) { return gtk_window_get_icon(window) != nullptr; }

void show_window(GtkWindow* window) { gtk_widget_show_all(GTK_WIDGET(window)); }

void run_main_loop() { gtk_main(); }

void quit_main_loop() {
    if (gtk_main_level() > 0) gtk_main_quit();
}

bool main_loop_running() { return gtk_main_level() > 0; }

void connect_window_close(GtkWindow* window, WindowCloseHandler on_close, gpointer data, GDestroyNotify release) {
    connect_through(window, "delete-event", G_CALLBACK(on_delete_event), on_close, data, release);
}

void connect_key_press(GtkWindow* window, KeyPressHandler on_key, gpointer data, GDestroyNotify release) {
    connect_through(window, "key-press-event", G_CALLBACK(on_key_press_event), on_key, data, release);
}

void present_window(GtkWindow* window) { gtk_window_present(window); }

#endif

WindowingSystem windowing_system_of(GtkWidget* widget) {
    GdkDisplay* display = gtk_widget_get_display(widget);
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) return WindowingSystem::wayland;
#endif
    if (GDK_IS_X11_DISPLAY(display)) return WindowingSystem::x11;
    return WindowingSystem::other;
}

// GDK 4 deprecates these for gtk_window_set_startup_id, but keeps them, and they do what
// GDK 3's do: on X11 the id goes on the client leader (_NET_STARTUP_ID) with its time
// stamp as the user time, on Wayland it is the activation token of the next present.
void set_startup_id_for_next_present(GtkWindow* window, const char* startup_id) {
    // Handed to GDK as GtkApplication does: the next present request carries it.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) gdk_wayland_display_set_startup_notification_id(display, startup_id);
#endif
    if (GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_startup_notification_id(display, startup_id);
}

}  // namespace zav

G_GNUC_END_IGNORE_DEPRECATIONS
