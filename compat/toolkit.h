// What differs between GTK 3 and GTK 4, behind functions that read the same for both.
// This file and compat/web_engine.h are the only places that ask which one the program
// is built with; everything else calls these.
#pragma once

#include <gtk/gtk.h>

namespace zav {

// What the GUI thread holds for the screen while the window lives: GDK 3's default
// screen, GDK 4's default display (GDK 4 has no screens).
#if GTK_MAJOR_VERSION >= 4
using ToolkitScreen = GdkDisplay;
#else
using ToolkitScreen = GdkScreen;
#endif

// Chooses how GTK draws the window, unless the user has (GSK_RENDERER): on GTK 4 with
// cairo, in memory, as GTK 3 does; nothing to choose on GTK 3. The page draws no GPU
// content (its web process composites nothing), and GTK 4's GL renderer holds about
// 85 MiB more in the program's own process and shows the page later, where the GL is
// software. Before the toolkit is initialised.
void choose_window_renderer();

// Initialises GTK as if the command line held `program_name` alone; false when it cannot
// (no display, for one).
bool initialise_toolkit(const char* program_name);

// Makes `window_class` the class of the program's X11 windows (both parts of WM_CLASS).
// After the toolkit is initialised, before a window is realised; nothing off X11.
void set_x11_window_class(const char* window_class);

// The display-wide object of the default display, borrowed; null when there is none.
ToolkitScreen* default_toolkit_screen();

// The display's first monitor (monitor 0 in GDK's order), borrowed; null when it has none.
GdkMonitor* first_monitor(ToolkitScreen* screen);

// A new top-level window; the caller owns the one reference returned. Ended with
// destroy_window.
GtkWindow* new_toplevel_window();
void destroy_window(GtkWindow* window);

// The window's one child.
void set_window_child(GtkWindow* window, GtkWidget* child);
GtkWidget* window_child(GtkWindow* window);

// The size of the window's content (its child, once it has one) when it is first shown;
// the user can change it afterwards.
void set_initial_window_size(GtkWindow* window, int width, int height);

// Places the window in the centre of the screen when it is first shown: GTK 3's
// GTK_WIN_POS_CENTER; on GTK 4, which has no call for it, the X11 window is moved there
// as it is realised. Wayland leaves placement to the compositor, on both.
void centre_window_on_screen(GtkWindow* window);

// Gives the window the image at `path` as its icon. False, with `error` set, when the
// file does not load as an image (GTK 3's gtk_window_set_icon_from_file; on GTK 4 the
// image is loaded here and handed to the window's surface when it exists).
bool set_window_icon_from_file(GtkWindow* window, const char* path, GError** error);
// Whether the window has been given an icon.
bool window_has_icon(GtkWindow* window);

// Shows the window with everything in it.
void show_window(GtkWindow* window);

// Brings the window to the front: maps it again when it was hidden or minimised, and
// raises it.
void present_window(GtkWindow* window);

// The GUI thread's main loop: runs until quit_main_loop; quit_main_loop does nothing when
// no main loop runs.
void run_main_loop();
void quit_main_loop();
bool main_loop_running();

// `on_close(data)` runs when the user asks to close `window` (GTK 3's "delete-event",
// GTK 4's "close-request"); FALSE from it lets GTK go on and destroy the window. The
// connection owns `data` and releases it with `release`. Not connecting is fatal.
using WindowCloseHandler = gboolean (*)(gpointer data);
void connect_window_close(GtkWindow* window, WindowCloseHandler on_close, gpointer data, GDestroyNotify release);

// `on_key(keyval, modifiers, data)` sees each key pressed in `window` before the window's
// widgets (the web view's page among them) do; TRUE from it keeps the key from them. The
// connection owns `data` as above.
using KeyPressHandler = gboolean (*)(guint keyval, GdkModifierType modifiers, gpointer data);
void connect_key_press(GtkWindow* window, KeyPressHandler on_key, gpointer data, GDestroyNotify release);

// The windowing system `widget`'s display speaks.
enum class WindowingSystem { x11, wayland, other };
WindowingSystem windowing_system_of(GtkWidget* widget);

// Hands the next presentation of `window` the startup id another launch was given: on
// X11 its time stamp gets the window past focus-stealing prevention, on Wayland it is the
// activation token.
void set_startup_id_for_next_present(GtkWindow* window, const char* startup_id);

}  // namespace zav
