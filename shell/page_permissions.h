// The page gets no device, notification or screen privileges.
#pragma once

#include "compat/web_engine.h"

namespace zav {

// Denies every permission request of `web_view` (geolocation, notifications, camera and
// microphone, pointer lock and the like), and the window refuses every request to enter
// fullscreen (the page's own are switched off with the view's settings).
void deny_page_permissions(WebKitWebView* web_view);

}  // namespace zav
