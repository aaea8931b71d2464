// The local asset server on a thread of its own: how the program, the test fixture and
// the benchmark all start it.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <source_location>
#include <system_error>
#include <thread>

#include "server/server_handle.h"
#include "server/server_settings.h"

namespace zav {

// What the program's own server thread does beyond serving; the tests and the benchmark
// need none of it.
struct ServerThreadEnd {
    // Runs on the server's thread with the server task's result once it has returned,
    // before the port and handle channels close: a fatal error raised here is reported
    // before the starting thread learns that nothing more will come.
    std::function<void(const std::error_code& result)> on_result;
    // Then, instead of ending, the thread takes and drops SERVER_SIGNALS for the rest of
    // the process's life (discard_server_signals_for_good); it is detached.
    bool keeps_signals_for_good = false;
};

struct AssetServerThread {
    // What the server sent as it started: the bound port, then the handle that stops it.
    // Nothing when it ended before (a bind failure, a fatal error on its thread).
    std::optional<std::uint16_t> port;
    std::optional<ServerHandle> handle;
    // The server task's result once it has ended: the operating system's error when
    // binding failed. A broken promise when a fatal error ended the thread instead.
    std::shared_future<std::error_code> result;
    // Joinable, unless the thread keeps the signals for good.
    std::thread thread;
};

// Starts run_asset_server on a new thread, on a private event loop, with SERVER_SIGNALS
// unblocked there (the thread they are meant for). Returns once the server has sent its
// port and handle, or has ended without them. A thread that cannot be started is a fatal
// error, reported at the caller.
AssetServerThread start_asset_server_thread(ServerSettings settings, ServerThreadEnd end = {},
                                            std::source_location where = std::source_location::current());

}  // namespace zav
