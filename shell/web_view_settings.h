// Every WebKit setting the program changes, in one place, each with its reason: those of
// its web view, and the few switches that only the environment reaches. Everything else
// stays at WebKit's default.
#pragma once

#include <webkit2/webkit2.h>

namespace zav {

// Applies the settings to a freshly created web view. Call it before the view loads
// anything, so that the page's web process starts with them.
void apply_web_view_settings(WebKitWebView* web_view);

// Sets the engine's switches that only the environment reaches, for this process and the
// helper processes WebKit starts from it. Call before the program starts threads of its
// own and before GTK initialises: it changes the environment.
void apply_web_engine_environment();

}  // namespace zav
