// The process's start-up and shut-down order.
#pragma once

namespace zav {

// Runs the desktop client on the calling (GUI) thread; returns the exit status.
int run_desktop_client(const char* program_name);

}  // namespace zav
