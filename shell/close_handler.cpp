#include "shell/close_handler.h"

namespace zav {

gboolean on_window_delete(GtkWidget*, GdkEvent*, gpointer server_handle_cell) {
    const auto& server = *static_cast<const ServerHandle*>(server_handle_cell);
    // The window stays on screen, unresponsive, for as long as the graceful stop takes;
    // the server bounds that itself. A completion that can no longer come (the server's
    // loop is gone) counts as done, like a stop of a server that has already ended.
    server.request_stop(true).wait();
    if (gtk_main_level() > 0) gtk_main_quit();
    return FALSE;
}

void release_server_handle_cell(gpointer server_handle_cell, GClosure*) {
    delete static_cast<ServerHandle*>(server_handle_cell);
}

}  // namespace zav
