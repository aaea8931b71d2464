// What happens when the user closes the main window.
#pragma once

#include "compat/toolkit.h"

#include "server/server_handle.h"

namespace zav {

// Connects `on_window_delete` to the window's close request; the connection owns
// `server`, the one handle the GUI side keeps. Closing the window then stops the server
// gracefully, blocking until it has stopped, ends the main loop, and lets GTK go on to
// destroy the window.
void connect_close_handler(GtkWindow* window, ServerHandle server);

}  // namespace zav
