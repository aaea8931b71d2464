// The process's start-up and shut-down order.
#pragma once

#include <cstdint>

#include "common/one_shot_channel.h"
#include "server/server_handle.h"

namespace zav {

// Body of the server thread: runs the local server on a private event loop until it
// stops. A bind failure is fatal for this thread only.
void server_thread_main(OneShotSender<ServerHandle> handle_sender, OneShotSender<std::uint16_t> port_sender);

// Runs the desktop client on the calling (GUI) thread; returns the exit status.
int run_desktop_client(const char* program_name);

}  // namespace zav
