#include "keys/committed_page.h"

#include "common/signal_connection.h"

namespace zav {
namespace {

constexpr const char* COMMITTED_URI_KEY = "zav-committed-page-uri";

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // Owned by the web view: freed when it is replaced or the view goes away.
    g_object_set_data_full(G_OBJECT(web_view), COMMITTED_URI_KEY, g_strdup(webkit_web_view_get_uri(web_view)),
                           g_free);
}

}  // namespace

void track_committed_page(WebKitWebView* web_view) {
    require_handler_connected(g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr));
}

const char* committed_page_uri(WebKitWebView* web_view) {
    return static_cast<const char*>(g_object_get_data(G_OBJECT(web_view), COMMITTED_URI_KEY));
}

}  // namespace zav
