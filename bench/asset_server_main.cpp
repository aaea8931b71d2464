// The local asset server on its own, without a window, for load generators.
//
//   zav_asset_server [ADDRESS:PORT]      # default: the program's own address
//
// Runs run_asset_server on a thread of its own with the program's settings; only the
// listening address may differ, so that it can run next to a running program. Prints
// "listening on PORT" once the server takes connections. The server keeps its own
// signal handling: SIGTERM stops it gracefully, SIGINT and SIGQUIT at once, and the
// process then exits with status 0.
#include <boost/asio/io_context.hpp>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "common/one_shot_channel.h"
#include "server/asset_server.h"
#include "server/server_handle.h"
#include "server/server_settings.h"

int main(int argc, char** argv) {
    // As in the program: a large body going out with sendfile to a client that has just
    // closed its end raises SIGPIPE, which must fail that one write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    zav::ServerSettings settings;
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [ADDRESS:PORT]\n", argv[0]);
        return 2;
    }
    if (argc == 2) settings.listen_address = argv[1];

    auto [handle_sender, handle_receiver] = zav::OneShotChannel::create<zav::ServerHandle>();
    auto [port_sender, port_receiver] = zav::OneShotChannel::create<std::uint16_t>();

    std::error_code result;
    std::thread server_thread(
        [&, handle_sender = std::move(handle_sender), port_sender = std::move(port_sender)]() mutable {
            auto loop = std::make_shared<boost::asio::io_context>(1);
            result = zav::run_asset_server(loop, port_sender, handle_sender, settings);
        });

    std::optional<std::uint16_t> port = port_receiver.receive();
    std::optional<zav::ServerHandle> handle = handle_receiver.receive();
    if (port && handle) {
        std::printf("listening on %u\n", static_cast<unsigned>(*port));
        std::fflush(stdout);
    }
    server_thread.join();
    if (result) {
        std::fprintf(stderr, "cannot serve on %s: %s\n", settings.listen_address.c_str(),
                     result.message().c_str());
        return 1;
    }
    return 0;
}
