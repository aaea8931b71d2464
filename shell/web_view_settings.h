// Every WebKit setting the program changes on its web view, in one place, each with its
// reason; everything else stays at WebKit's default.
#pragma once

#include <webkit2/webkit2.h>

namespace zav {

// Applies the settings to a freshly created web view. Call it before the view loads
// anything, so that the page's web process starts with them.
void apply_web_view_settings(WebKitWebView* web_view);

}  // namespace zav
