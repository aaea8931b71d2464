// The process's start-up and shut-down order.
#pragma once

#include "shell/web_view_settings.h"

namespace zav {

// Runs the desktop client on the calling (GUI) thread; returns the exit status.
int run_desktop_client(const char* program_name, RemoteInspector remote_inspector);

}  // namespace zav
