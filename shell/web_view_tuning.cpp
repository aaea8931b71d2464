#include "shell/web_view_tuning.h"

#include "common/fatal.h"

namespace zav {

void tune_web_view(WebKitWebView* web_view) {
    WebKitSettings* settings = require_present(webkit_web_view_get_settings(web_view), "the web view's settings");

    // The page is two small forms that never animate, scroll a layer or use WebGL, so
    // accelerated compositing buys nothing; without it the web process keeps no
    // compositing layers or GL buffers and holds about 65 MiB less (bench/README.md).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace zav
