#include "shell/web_view_settings.h"

#include <glib.h>

#include <cstdio>
#include <string>

#include "common/fatal.h"

namespace zav {

void apply_web_view_settings(WebKitWebView* web_view) {
    WebKitSettings* settings = require_present(webkit_web_view_get_settings(web_view), "the web view's settings");

    // The page is a script application, and it keeps the sign-in token and the public key
    // in local storage: both are on by default, set here so that no change of default can
    // take them away.
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_html5_local_storage(settings, TRUE);

    // The page's own fullscreen requests fail outright; deny_page_permissions keeps the
    // window as it is whatever else asks.
    webkit_settings_set_enable_fullscreen(settings, FALSE);

    // The page is two small forms that never animate, scroll a layer or use WebGL, so
    // accelerated compositing buys nothing; without it the web process keeps no
    // compositing layers or GL buffers and holds about 65 MiB less (bench/README.md).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void apply_web_engine_environment(RemoteInspector remote_inspector) {
    // WebKit reads both when the first web context is made, which GTK's start precedes.
    if (remote_inspector == RemoteInspector::removed) {
        std::string removed;
        for (const char* name : REMOTE_INSPECTOR_VARIABLES) {
            if (g_getenv(name) == nullptr) continue;
            removed += removed.empty() ? name : std::string(" and ") + name;
            g_unsetenv(name);
        }
        if (!removed.empty()) {
            const std::string line = "zav-admin: ignoring " + removed + ": this build opens no remote inspector\n";
            std::fputs(line.c_str(), stderr);
        }
    }

    // The page runs about 220 KB of script once per load and then waits for input, so the
    // interpreter serves it as well as compiled code: with the JIT off the web process
    // holds about 7 MiB less (JavaScriptCore's executable memory and the compilers' own
    // pages) and the sign-in page shows no later (bench/README.md, "WebKit settings").
    g_setenv("JSC_useJIT", "false", TRUE);
}

}  // namespace zav
