// Starting the server's own threads: the accept thread and the workers.
#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "common/error_description.h"
#include "common/fatal.h"
#include "server/server_signals.h"

namespace zav {

// Starts a thread that runs `body` under the same fatal rule as the server thread: a
// fatal error ends that thread alone, with its diagnostic line, after which `on_fatal`
// runs on it. A thread that cannot be started is a fatal error of the calling thread,
// reported at the caller. The new thread starts with SERVER_SIGNALS blocked: they are
// for the server's own thread alone.
template <class Body, class OnFatal>
std::thread start_server_thread(std::string_view role, Body body, OnFatal on_fatal,
                                std::source_location where = std::source_location::current()) {
    const ServerSignalsBlocked blocked_while_starting;
    try {
        return std::thread([body = std::move(body), on_fatal = std::move(on_fatal)]() mutable {
            if (!run_thread_body(body)) on_fatal();
        });
    } catch (const std::system_error& error) {
        fatal_error("failed to start the server's " + std::string(role), describe_error(error.code()), where);
    }
}

}  // namespace zav
