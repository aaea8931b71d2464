/* The floor for start-up and memory: a GtkWindow whose only child is a WebKitWebView on
 * WebKit's defaults, loading the address it is given. It has the program's window size
 * (a quarter of monitor 0's width, three quarters of its height), so that only what
 * WebKit is asked to do differs between the two.
 *
 *   bare_embed URL
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "bare_embed: GTK cannot be initialised (no display?)\n");
        return 1;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: bare_embed URL\n");
        return 2;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* web_view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), web_view);

    GdkRectangle geometry = {0, 0, 0, 0};
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &geometry);
    gtk_window_resize(GTK_WINDOW(window), geometry.width / 4, (geometry.height / 4) * 3);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
