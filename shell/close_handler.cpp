#include "shell/close_handler.h"

namespace zav {
namespace {

gboolean on_window_delete(gpointer server_handle) {
    const auto& server = *static_cast<const ServerHandle*>(server_handle);
    // The window stays on screen, unresponsive, for as long as the graceful stop takes;
    // the server bounds that itself. A completion that can no longer come (the server's
    // loop is gone) counts as done, like a stop of a server that has already ended.
    server.request_stop(true).wait();
    if (main_loop_running()) quit_main_loop();
    return FALSE;
}

}  // namespace

void connect_close_handler(GtkWindow* window, ServerHandle server) {
    connect_window_close(window, on_window_delete, new ServerHandle(std::move(server)),
                         [](gpointer handle) { delete static_cast<ServerHandle*>(handle); });
}

}  // namespace zav
