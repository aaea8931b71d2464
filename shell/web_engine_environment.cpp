#include "shell/web_engine_environment.h"

#include <glib.h>

namespace zav {

void apply_web_engine_environment() {
    // The page runs about 220 KB of script once per load and then waits for input, so the
    // interpreter serves it as well as compiled code: with the JIT off the web process
    // holds about 7 MiB less (JavaScriptCore's executable memory and the compilers' own
    // pages) and the sign-in page shows no later (bench/README.md, "WebKit settings").
    g_setenv("JSC_useJIT", "false", TRUE);
}

}  // namespace zav
