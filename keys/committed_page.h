// Which page the web view really shows.
#pragma once

#include <webkit2/webkit2.h>

namespace zav {

// Starts recording the address of the web view's last committed load. The view's "uri"
// property already names a page that is only being requested, while the previous page
// can still run script and post messages; the committed address names the page that
// actually sends them.
void track_committed_page(WebKitWebView* web_view);

// The address of the last committed load, or null before the first one.
const char* committed_page_uri(WebKitWebView* web_view);

}  // namespace zav
