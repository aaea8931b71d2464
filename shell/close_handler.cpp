#include "shell/close_handler.h"

#include <memory>

#include "common/signal_connection.h"

namespace zav {
namespace {

gboolean on_window_delete(GtkWidget*, GdkEvent*, gpointer server_handle) {
    const auto& server = *static_cast<const ServerHandle*>(server_handle);
    // The window stays on screen, unresponsive, for as long as the graceful stop takes;
    // the server bounds that itself. A completion that can no longer come (the server's
    // loop is gone) counts as done, like a stop of a server that has already ended.
    server.request_stop(true).wait();
    if (gtk_main_level() > 0) gtk_main_quit();
    return FALSE;
}

}  // namespace

void connect_close_handler(GtkWindow* window, ServerHandle server) {
    connect_owned(window, "delete-event", G_CALLBACK(on_window_delete),
                  std::make_unique<ServerHandle>(std::move(server)));
}

}  // namespace zav
