#include "server/asset_server_thread.h"

#include <boost/asio/io_context.hpp>

#include <memory>
#include <utility>

#include "common/error_description.h"
#include "common/fatal.h"
#include "server/asset_server.h"
#include "server/one_shot_channel.h"
#include "server/server_signals.h"

namespace zav {

AssetServerThread start_asset_server_thread(ServerSettings settings, ServerThreadEnd end,
                                            std::source_location where) {
    auto [port_sender, port_receiver] = OneShotChannel::create<std::uint16_t>();
    auto [handle_sender, handle_receiver] = OneShotChannel::create<ServerHandle>();
    std::promise<std::error_code> result;
    AssetServerThread started;
    started.result = result.get_future().share();
    const bool detached = end.keeps_signals_for_good;

    auto server_thread_main = [settings = std::move(settings), end = std::move(end),
                               port_sender = std::move(port_sender), handle_sender = std::move(handle_sender),
                               result = std::move(result)]() mutable {
        // The senders outlive a fatal report below, so that the starting thread's report
        // of the disconnection always comes second.
        run_thread_body([&] {
            unblock_server_signals();
            auto loop = std::make_shared<boost::asio::io_context>(1);  // the server's private loop
            const std::error_code outcome = run_asset_server(loop, port_sender, handle_sender, settings);
            loop.reset();
            result.set_value(outcome);
            if (end.on_result) end.on_result(outcome);
        });
        {
            auto release = std::move(handle_sender);
        }
        {
            auto release = std::move(port_sender);
        }
        // The server has ended and the starting thread has what it was sent (or sees the
        // disconnection); the signals can stay this thread's alone, to take and ignore.
        if (end.keeps_signals_for_good) discard_server_signals_for_good();
    };
    try {
        started.thread = std::thread(std::move(server_thread_main));
    } catch (const std::system_error& error) {
        fatal_error("failed to spawn thread", describe_error(error.code()), where);
    }

    started.port = port_receiver.receive();
    started.handle = handle_receiver.receive();
    if (detached) started.thread.detach();
    return started;
}

}  // namespace zav
