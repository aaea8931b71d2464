/*
 * Gives both WebKitGTK APIs, the GTK 4 one and the GTK 3 one, a single set of functions, with the
 * choice made at compile time. An engine is created first, and its context and session then go
 * into the web view. In the GTK 4 branch the session is an object of its own; in the GTK 3 branch
 * the web context plays that part too, so session calls end up at the context or its data manager.
 * Context menu signals take one path in both builds, through a small heap object that carries the
 * handler.
 */
#include "compat/web_engine.h"

#include <memory>

#include "common/signal_connection.h"

namespace zav {
namespace {

// What a "context-menu" connection owns.
struct ContextMenuConnection {
    ContextMenuHandler on_menu;
};

// The GTK 3 signal passes the triggering event as an extra argument. The parameter list must match
// the build's signal exactly, because GCallback hides the type and a mismatch would shift the user
// data.
gboolean on_context_menu_signal(WebKitWebView*, WebKitContextMenu* menu,
#if GTK_MAJOR_VERSION < 4
                                GdkEvent*,
#endif
                                WebKitHitTestResult*, gpointer connection) {
    // WebKit shows the menu when this returns FALSE and suppresses it when it returns TRUE.
    return static_cast<const ContextMenuConnection*>(connection)->on_menu(menu);
}

}  // namespace

#if GTK_MAJOR_VERSION >= 4

WebEngine new_web_engine(const char* data_directory, const char* cache_directory) {
    return {.web_context = GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new()),
            .network_session = GObjectRef<WebKitNetworkSession>::adopt(
                webkit_network_session_new(data_directory, cache_directory))};
}

GObjectRef<WebKitWebView> make_web_view(const WebEngine& engine, WebKitUserContentManager* content_manager,
                                        const char* security_policy) {
    // A new widget starts with a floating reference; sinking it first gives adopt a real one to
    // own. The final nullptr ends the property list.
    return GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", engine.web_context.get(), "network-session",
                     engine.network_session.get(), "user-content-manager", content_manager,
                     "default-content-security-policy", security_policy, nullptr))));
}

NetworkSession* web_view_network_session(WebKitWebView* web_view) {
    return webkit_web_view_get_network_session(web_view);
}

WebKitWebsiteDataManager* website_data_manager_of(NetworkSession* session) {
    return webkit_network_session_get_website_data_manager(session);
}

void set_network_proxy(NetworkSession* session, WebKitNetworkProxyMode mode,
                       WebKitNetworkProxySettings* settings) {
    webkit_network_session_set_proxy_settings(session, mode, settings);
}

// Nothing to switch on here: this API has no such call and sandboxes its web processes by itself.
void enable_web_process_sandbox(WebKitWebContext*) {}

void set_web_extensions_directory(WebKitWebContext* context, const char* directory) {
    webkit_web_context_set_web_process_extensions_directory(context, directory);
}

void set_web_extensions_initialization_user_data(WebKitWebContext* context, GVariant* data) {
    webkit_web_context_set_web_process_extensions_initialization_user_data(context, data);
}

bool register_script_message_handler(WebKitUserContentManager* content_manager, const char* name) {
    // The null world name selects the default script world, the one the page's own scripts run in.
    return webkit_user_content_manager_register_script_message_handler(content_manager, name, nullptr) != FALSE;
}

JSCValue* script_message_value(ScriptMessage* message) { return message; }

#else

WebEngine new_web_engine(const char* data_directory, const char* cache_directory) {
    auto manager = GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_directory, "base-cache-directory", cache_directory, nullptr));
    // The context holds its own reference to the manager.
    auto context =
        GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    // Both members release a reference when destroyed, so the shared context needs two: creation
    // gives one, retain adds the second. This must come before the move below, which leaves the
    // local handle null.
    auto session = GObjectRef<WebKitWebContext>::retain(context.get());
    return {.web_context = std::move(context), .network_session = std::move(session)};
}

GObjectRef<WebKitWebView> make_web_view(const WebEngine& engine, WebKitUserContentManager* content_manager,
                                        const char* security_policy) {
    // No session property is passed, since the context already brings its data manager with it.
    return GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", engine.web_context.get(), "user-content-manager",
                     content_manager, "default-content-security-policy", security_policy, nullptr))));
}

NetworkSession* web_view_network_session(WebKitWebView* web_view) { return webkit_web_view_get_context(web_view); }

WebKitWebsiteDataManager* website_data_manager_of(NetworkSession* session) {
    return webkit_web_context_get_website_data_manager(session);
}

void set_network_proxy(NetworkSession* session, WebKitNetworkProxyMode mode,
                       WebKitNetworkProxySettings* settings) {
    // Proxy settings belong to the data manager here, so the session, really the context, is first
    // resolved to its manager.
    webkit_website_data_manager_set_network_proxy_settings(website_data_manager_of(session), mode, settings);
}

void enable_web_process_sandbox(WebKitWebContext* context) {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
}

void set_web_extensions_directory(WebKitWebContext* context, const char* directory) {
    webkit_web_context_set_web_extensions_directory(context, directory);
}

void set_web_extensions_initialization_user_data(WebKitWebContext* context, GVariant* data) {
    webkit_web_context_set_web_extensions_initialization_user_data(context, data);
}

bool register_script_message_handler(WebKitUserContentManager* content_manager, const char* name) {
    return webkit_user_content_manager_register_script_message_handler(content_manager, name) != FALSE;
}

// The value stays owned by the message, so a caller that keeps it longer must take its own
// reference.
JSCValue* script_message_value(ScriptMessage* message) { return webkit_javascript_result_get_js_value(message); }

#endif

void connect_context_menu(WebKitWebView* web_view, ContextMenuHandler on_menu) {
    // A signal connection carries a single user data pointer, hence the handler is wrapped in an
    // object whose lifetime follows the connection.
    connect_owned(web_view, "context-menu", G_CALLBACK(on_context_menu_signal),
                  std::make_unique<ContextMenuConnection>(ContextMenuConnection{.on_menu = on_menu}));
}

}  // namespace zav
