/*
 * Runs the asset server from binding to shutdown on the calling thread, reporting progress through
 * two one-shot channels. The port is sent once binding has succeeded and the handle once the
 * server has started, the order in which `start_asset_server_thread` waits for them.
 */
#include "server/asset_server.h"

#include "common/fatal.h"
#include "server/large_asset_bodies.h"
#include "server/server_control.h"

namespace zav {

std::error_code run_asset_server(std::shared_ptr<boost::asio::io_context> loop,
                                 OneShotSender<std::uint16_t>& port_sender,
                                 OneShotSender<ServerHandle>& handle_sender, const ServerSettings& settings) {
    auto server = std::make_shared<ServerControl>(std::move(loop), settings);
    // Returning here leaves both channels unused, so a bind failure reaches the caller only as
    // this result.
    if (std::error_code error = server->bind()) return error;

    if (!port_sender.send(server->local_port())) {
        fatal("failed to send the server's port: the receiving end is gone");
    }
    large_asset_bodies();  // copied now, so that no request waits for it
    server->start();
    if (!handle_sender.send(ServerHandle(server))) {
        fatal("failed to send the server handle: the receiving end is gone");
    }
    server->wait_until_stopped();
    return {};
}

}  // namespace zav
