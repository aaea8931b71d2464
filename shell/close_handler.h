// What happens when the user closes the main window.
#pragma once

#include <gtk/gtk.h>

#include "server/server_handle.h"

namespace zav {

// "delete-event" handler. `server_handle_cell` is the heap `ServerHandle` the connection
// owns. Stops the server gracefully, blocking until it has stopped, ends the main loop,
// and lets GTK go on to destroy the window.
gboolean on_window_delete(GtkWidget* widget, GdkEvent* event, gpointer server_handle_cell);

// Destroy notification of that connection: releases the handle.
void release_server_handle_cell(gpointer server_handle_cell, GClosure* closure);

}  // namespace zav
