// The local asset server's top-level task.
#pragma once

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <memory>
#include <system_error>

#include "server/one_shot_channel.h"
#include "server/server_handle.h"
#include "server/server_settings.h"

namespace zav {

// Binds the listening address, sends the bound port, starts the server (workers, accept
// thread, signal listener), sends a handle, and runs the server's control task on `loop`
// until the server has stopped. Returns the operating system's error when binding fails,
// before anything has been sent. A send into a channel whose receiver is gone is fatal.
std::error_code run_asset_server(std::shared_ptr<boost::asio::io_context> loop,
                                 OneShotSender<std::uint16_t>& port_sender,
                                 OneShotSender<ServerHandle>& handle_sender, const ServerSettings& settings = {});

}  // namespace zav
