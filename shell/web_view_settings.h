// Every WebKit setting the program changes, in one place, each with its reason: those of
// its web view, and the few switches that only the environment reaches. Everything else
// stays at WebKit's default.
#pragma once

#include "compat/web_engine.h"

#include <cstdint>

namespace zav {

// Applies the settings to a freshly created web view. Call it before the view loads
// anything, so that the page's web process starts with them.
void apply_web_view_settings(WebKitWebView* web_view);

// The variables with which WebKit opens its remote inspector on the address they name,
// unauthenticated: whoever reaches it can run script in the page, read the sign-in token
// and sign with it.
inline constexpr const char* REMOTE_INSPECTOR_VARIABLES[] = {"WEBKIT_INSPECTOR_SERVER",
                                                             "WEBKIT_INSPECTOR_HTTP_SERVER"};

// Whether this build lets the environment open WebKit's remote inspector: only a build
// for tests does (ZAV_REMOTE_INSPECTOR), whose tests drive the page through it.
enum class RemoteInspector : std::uint8_t { removed, kept_for_tests };

// Sets the engine's switches that only the environment reaches, for this process and the
// helper processes WebKit starts from it; unless `remote_inspector` keeps them, removes
// the remote inspector's variables, with one line on standard error when one was set.
// Call before the program starts threads of its own and before GTK initialises: it
// changes the environment.
void apply_web_engine_environment(RemoteInspector remote_inspector);

}  // namespace zav
