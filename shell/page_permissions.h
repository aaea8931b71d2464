// The page gets no device, notification or screen privileges.
#pragma once

#include <webkit2/webkit2.h>

namespace zav {

// Denies every permission request of `web_view` (geolocation, notifications, camera and
// microphone, pointer lock and the like); fullscreen is switched off for the page, and
// the window refuses every request to enter it.
void deny_page_permissions(WebKitWebView* web_view);

}  // namespace zav
