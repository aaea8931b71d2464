#include "shell/web_view_tuning.h"

#include "common/fatal.h"

namespace zav {

void tune_web_view(WebKitWebView* web_view) {
    WebKitSettings* settings = require_present(webkit_web_view_get_settings(web_view), "the web view's settings");

    // The page is two small forms that never animate, scroll a layer or use WebGL, so
    // accelerated compositing buys nothing; without it the web process keeps no
    // compositing layers or GL buffers and holds about 65 MiB less (bench/README.md).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // The page's five files come from our own server in memory, at loopback speed, so a
    // browsing cache saves nothing; without one the web process does not keep every
    // sign-in and reload's resources (about 8 MiB less after 60 round trips).
    WebKitWebContext* context = require_present(webkit_web_view_get_context(web_view), "the web view's web context");
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

}  // namespace zav
