#include "shell/page_permissions.h"

#include "shell/signal_connection.h"

namespace zav {
namespace {

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean on_enter_fullscreen(WebKitWebView*, gpointer) { return TRUE; }  // TRUE: stay as we are

}  // namespace

void deny_page_permissions(WebKitWebView* web_view) {
    require_handler_connected(g_signal_connect(web_view, "permission-request", G_CALLBACK(on_permission_request), nullptr));
    require_handler_connected(g_signal_connect(web_view, "enter-fullscreen", G_CALLBACK(on_enter_fullscreen), nullptr));
}

}  // namespace zav
