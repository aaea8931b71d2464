// What differs between WebKitGTK's 4.0 and 4.1 APIs (GTK 3) and its 6.0 API (GTK 4),
// behind names and functions that read the same for all three. With compat/toolkit.h the
// only place that asks which API the program is built with.
#pragma once

#include <gtk/gtk.h>

#if GTK_MAJOR_VERSION >= 4
#include <webkit/webkit.h>
#else
#include <webkit2/webkit2.h>
#endif

#include "common/gobject_ref.h"

namespace zav {

// What keeps the website data (in its two folders), the proxy settings and the downloads:
// a WebKitNetworkSession on 6.0; the web context, through its website data manager, on 4.x.
// Both emit "download-started" with the download.
#if GTK_MAJOR_VERSION >= 4
using NetworkSession = WebKitNetworkSession;
#else
using NetworkSession = WebKitWebContext;
#endif

// What "script-message-received" hands its handler: the posted value itself on 6.0, a
// JavaScript result that holds it on 4.x.
#if GTK_MAJOR_VERSION >= 4
using ScriptMessage = JSCValue;
#else
using ScriptMessage = WebKitJavascriptResult;
#endif

// The method table of WebKit's permission-request interface, for a request made in-process.
#if GTK_MAJOR_VERSION >= 4
using PermissionRequestInterface = WebKitPermissionRequestInterface;
#else
using PermissionRequestInterface = WebKitPermissionRequestIface;
#endif

// The objects a web view is made with, each held once.
struct WebEngine {
    GObjectRef<WebKitWebContext> web_context;
    GObjectRef<NetworkSession> network_session;  // on 4.x the web context again
};

// A web context and network session whose website data lives in `data_directory` and
// `cache_directory`.
WebEngine new_web_engine(const char* data_directory, const char* cache_directory);

// A new web view of `engine` that takes its scripts' messages through `content_manager`
// and applies `security_policy` as its default Content-Security-Policy; the caller owns
// the one reference returned.
GObjectRef<WebKitWebView> make_web_view(const WebEngine& engine, WebKitUserContentManager* content_manager,
                                        const char* security_policy);

// The network session `web_view` loads through, borrowed; null when there is none.
NetworkSession* web_view_network_session(WebKitWebView* web_view);

// The session's website data manager, borrowed.
WebKitWebsiteDataManager* website_data_manager_of(NetworkSession* session);

// How the session reaches the network: `settings` only with WEBKIT_NETWORK_PROXY_MODE_CUSTOM.
void set_network_proxy(NetworkSession* session, WebKitNetworkProxyMode mode, WebKitNetworkProxySettings* settings);

// Runs the context's web processes in WebKit's sandbox (always so on 6.0).
void enable_web_process_sandbox(WebKitWebContext* context);

// Where the context's web processes look for web extensions, and the data they are given.
void set_web_extensions_directory(WebKitWebContext* context, const char* directory);
void set_web_extensions_initialization_user_data(WebKitWebContext* context, GVariant* data);

// Lets page script post to the handler `name` in the page's own script world.
bool register_script_message_handler(WebKitUserContentManager* content_manager, const char* name);

// The value a page posted, borrowed from the message.
JSCValue* script_message_value(ScriptMessage* message);

// `on_menu(menu)` runs before `web_view` shows a context menu; TRUE from it shows none.
using ContextMenuHandler = gboolean (*)(WebKitContextMenu* menu);
void connect_context_menu(WebKitWebView* web_view, ContextMenuHandler on_menu);

}  // namespace zav
