#include "shell/page_permissions.h"

#include "common/signal_connection.h"

namespace zav {
namespace {

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// TRUE: handled, the window stays as it is.
gboolean on_enter_fullscreen(WebKitWebView*, gpointer) { return TRUE; }

}  // namespace

void deny_page_permissions(WebKitWebView* web_view) {
    // The page's own fullscreen requests already fail (apply_web_view_settings); the
    // handler below keeps the window as it is whatever else asks.
    require_handler_connected(
        g_signal_connect(web_view, "permission-request", G_CALLBACK(on_permission_request), nullptr));
    require_handler_connected(
        g_signal_connect(web_view, "enter-fullscreen", G_CALLBACK(on_enter_fullscreen), nullptr));
}

}  // namespace zav
