// The web view shows the program's own pages and nothing else.
#pragma once

#include "compat/web_engine.h"

#include <string>
#include <string_view>

namespace zav {

// The one address that is not of our origin and still may load: the empty document a
// frame starts with.
inline constexpr std::string_view INITIAL_BLANK_PAGE = "about:blank";

// Whether the web view may navigate, or load a frame, to `uri`: true for an address on
// `own_origin` (uri_is_on_origin, e.g. PAGE_ORIGIN + "/signin") and for the
// initial blank page; false for everything else (other origins, file:, data:, blob:,
// other about: pages, addresses that do not parse).
bool is_navigation_allowed(const char* uri, std::string_view own_origin);

// Confines `web_view` to `own_origin`: navigations and frame loads elsewhere are ignored,
// and no new window is ever created.
void restrict_navigation_to_origin(WebKitWebView* web_view, std::string own_origin);

}  // namespace zav
