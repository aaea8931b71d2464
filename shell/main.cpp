#include "server/server_signals.h"
#include "shell/startup.h"

// Runs before any shared library's initialisers, some of which start threads of their own
// (JavaScriptCore's): those must start with the server's signals blocked, like every
// thread started later.
[[gnu::used, gnu::section(".preinit_array")]] static void (*const block_server_signals_first)(int, char**,
                                                                                              char**) =
    [](int, char**, char**) { zav::block_server_signals(); };

// The build says whether the environment may open WebKit's remote inspector: only a
// build for tests lets it (ZAV_REMOTE_INSPECTOR).
#ifndef ZAV_REMOTE_INSPECTOR
#error "ZAV_REMOTE_INSPECTOR must be 1 (a build for tests) or 0"
#endif

int main(int, char** argv) {
    return zav::run_desktop_client(
        argv[0], ZAV_REMOTE_INSPECTOR ? zav::RemoteInspector::kept_for_tests : zav::RemoteInspector::removed);
}
