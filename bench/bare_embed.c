/* The floor for start-up and memory: a GtkWindow whose only child is a WebKitWebView on
 * WebKit's and GTK's defaults, loading the address it is given. It has the program's window
 * size (a quarter of monitor 0's width, three quarters of its height), so that only what
 * WebKit is asked to do differs between the two. It builds against the GTK and WebKitGTK
 * API of its tree: GTK 3 with WebKitGTK 4.1 or 4.0, GTK 4 with WebKitGTK 6.0. On GTK 4 it
 * leaves the renderer to GTK (no GSK_RENDERER), where the program picks cairo.
 *
 * With --sandbox its web process runs in WebKit's bubblewrap sandbox, as the program's
 * always does, which WebKit 4.x's defaults leave off: the like-for-like floor for start-up.
 * WebKitGTK 6.0 always sandboxes its web processes, so there the option changes nothing.
 *
 *   bare_embed [--sandbox] URL
 */
#include <gtk/gtk.h>
#if GTK_MAJOR_VERSION >= 4
#include <webkit/webkit.h>
#else
#include <webkit2/webkit2.h>
#endif

#include <stdio.h>
#include <string.h>

/* Closing the window ends the program: GTK 4 asks first ("close-request", which lets the
 * close go on), both destroy the window. */
#if GTK_MAJOR_VERSION >= 4
static gboolean on_close_request(GtkWindow* window, gpointer loop) {
    (void)window;
    g_main_loop_quit(loop);
    return FALSE;
}
#endif

static void on_destroy(GtkWidget* window, gpointer loop) {
    (void)window;
    g_main_loop_quit(loop);
}

static GdkMonitor* first_monitor(void) {
#if GTK_MAJOR_VERSION >= 4
    GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
    GdkMonitor* monitor = g_list_model_get_item(monitors, 0);
    if (monitor != NULL) g_object_unref(monitor); /* the display keeps it */
    return monitor;
#else
    return gdk_display_get_monitor(gdk_display_get_default(), 0);
#endif
}

int main(int argc, char** argv) {
#if GTK_MAJOR_VERSION >= 4
    const gboolean initialised = gtk_init_check();
#else
    const gboolean initialised = gtk_init_check(&argc, &argv);
#endif
    if (!initialised) {
        fprintf(stderr, "bare_embed: GTK cannot be initialised (no display?)\n");
        return 1;
    }
    const gboolean sandboxed = argc == 3 && strcmp(argv[1], "--sandbox") == 0;
    if (argc != 2 && !sandboxed) {
        fprintf(stderr, "usage: bare_embed [--sandbox] URL\n");
        return 2;
    }
    const char* url = argv[argc - 1];
#if GTK_MAJOR_VERSION < 4
    /* Before the view exists, so that its first web process starts sandboxed. */
    if (sandboxed) webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
#endif

    GdkMonitor* monitor = first_monitor();
    if (monitor == NULL) {
        fprintf(stderr, "bare_embed: the display has no monitor\n");
        return 1;
    }
    GdkRectangle geometry = {0, 0, 0, 0};
    gdk_monitor_get_geometry(monitor, &geometry);
    const int width = geometry.width / 4;
    const int height = (geometry.height / 4) * 3;

    GMainLoop* loop = g_main_loop_new(NULL, FALSE);
    GtkWidget* web_view = webkit_web_view_new();
#if GTK_MAJOR_VERSION >= 4
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), web_view);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    g_signal_connect(window, "close-request", G_CALLBACK(on_close_request), loop);
#else
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), web_view);
    gtk_window_resize(GTK_WINDOW(window), width, height);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
#endif
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), loop);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view), url);
#if GTK_MAJOR_VERSION >= 4
    gtk_window_present(GTK_WINDOW(window));
#else
    gtk_widget_show_all(window);
#endif
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}
