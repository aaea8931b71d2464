// The local asset server on its own, without a window, for load generators.
//
//   zav_asset_server [ADDRESS:PORT]      # default: the program's own address
//
// Starts the server on a thread of its own with the program's settings; only the
// listening address may differ, so that it can run next to a running program. Prints
// "listening on PORT" once the server takes connections. The server keeps its own
// signal handling: SIGTERM stops it gracefully, SIGINT and SIGQUIT at once, and the
// process then exits with status 0.
#include <csignal>
#include <cstdio>
#include <system_error>

#include "server/asset_server_thread.h"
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

    zav::AssetServerThread server = zav::start_asset_server_thread(settings);
    if (server.port && server.handle) {
        std::printf("listening on %u\n", static_cast<unsigned>(*server.port));
        std::fflush(stdout);
    }
    server.thread.join();
    if (const std::error_code result = server.result.get()) {
        std::fprintf(stderr, "cannot serve on %s: %s\n", settings.listen_address.c_str(),
                     result.message().c_str());
        return 1;
    }
    return 0;
}
