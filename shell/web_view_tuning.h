// WebKit settings that keep a form-sized page form-sized: what the page never uses is
// not set up. Each choice carries its measured effect in bench/README.md.
#pragma once

#include <webkit2/webkit2.h>

namespace zav {

// Applies the choices to a freshly created web view. Call it before the view loads
// anything, so that the page's web process starts with them.
void tune_web_view(WebKitWebView* web_view);

}  // namespace zav
