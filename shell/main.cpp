#include "server/server_signals.h"
#include "shell/startup.h"

// Runs before any shared library's initialisers, some of which start threads of their own
// (JavaScriptCore's): those must start with the server's signals blocked, like every
// thread started later.
[[gnu::used, gnu::section(".preinit_array")]] static void (*const block_server_signals_first)(int, char**,
                                                                                              char**) =
    [](int, char**, char**) { zav::block_server_signals(); };

int main(int, char** argv) { return zav::run_desktop_client(argv[0]); }
