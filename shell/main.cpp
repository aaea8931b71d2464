#include "server/server_signals.h"
#include "shell/running_instance.h"
#include "shell/startup.h"

// Runs before any shared library's initialisers. Some start threads of their own
// (JavaScriptCore's): those must start with the server's signals blocked, like every
// thread started later. GTK 4's takes the launch's activation token and startup id out
// of the environment: they are kept first.
[[gnu::used, gnu::section(".preinit_array")]] static void (*const before_library_initialisers)(int, char**,
                                                                                               char**) =
    [](int, char**, char** environment) {
        zav::block_server_signals();
        zav::keep_launch_activation(environment);
    };

// The build says whether the environment may open WebKit's remote inspector: only a
// build for tests lets it (ZAV_REMOTE_INSPECTOR).
#ifndef ZAV_REMOTE_INSPECTOR
#error "ZAV_REMOTE_INSPECTOR must be 1 (a build for tests) or 0"
#endif

int main(int, char** argv) {
    return zav::run_desktop_client(
        argv[0], ZAV_REMOTE_INSPECTOR ? zav::RemoteInspector::kept_for_tests : zav::RemoteInspector::removed);
}
