/* The floor for start-up and memory: a GtkWindow whose only child is a WebKitWebView on
 * WebKit's defaults, loading the address it is given. It has the program's window size
 * (a quarter of monitor 0's width, three quarters of its height), so that only what
 * WebKit is asked to do differs between the two. With --sandbox its web process runs in
 * WebKit's bubblewrap sandbox, as the program's always does, which WebKit's defaults leave
 * off: the like-for-like floor for start-up.
 *
 *   bare_embed [--sandbox] URL
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "bare_embed: GTK cannot be initialised (no display?)\n");
        return 1;
    }
    const gboolean sandboxed = argc == 3 && strcmp(argv[1], "--sandbox") == 0;
    if (argc != 2 && !sandboxed) {
        fprintf(stderr, "usage: bare_embed [--sandbox] URL\n");
        return 2;
    }
    const char* url = argv[argc - 1];
    /* Before the view exists, so that its first web process starts sandboxed. */
    if (sandboxed) webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* web_view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), web_view);

    GdkRectangle geometry = {0, 0, 0, 0};
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &geometry);
    gtk_window_resize(GTK_WINDOW(window), geometry.width / 4, (geometry.height / 4) * 3);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view), url);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
