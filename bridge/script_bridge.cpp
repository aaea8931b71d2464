#include "bridge/script_bridge.h"

#include <memory>

#include "bridge/javascript_text.h"
#include "bridge/stdout_line.h"
#include "common/fatal.h"
#include "common/page_origin.h"
#include "common/signal_connection.h"
#include "keys/key_store.h"

namespace zav {
namespace {

// What the "script-message-received" connection owns.
struct ScriptBridgeContext {
    GObjectRef<WebKitWebView> web_view;
    std::string trusted_origin;
};

constexpr const char* COMMITTED_URI_KEY = "zav-committed-page-uri";

// The view's "uri" property already names a page that is only being requested, while
// the previous page can still run script and post messages; the committed address names
// the page that actually sends them.
void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // Owned by the web view: freed when it is replaced or the view goes away.
    g_object_set_data_full(G_OBJECT(web_view), COMMITTED_URI_KEY, g_strdup(webkit_web_view_get_uri(web_view)),
                           g_free);
}

// The address of the last committed load, or null before the first one.
const char* committed_page_uri(WebKitWebView* web_view) {
    return static_cast<const char*>(g_object_get_data(G_OBJECT(web_view), COMMITTED_URI_KEY));
}

// Completion of the script that stores the public key body: prints "Responsed" whatever
// the script's outcome. `source` is the web view the script ran in.
void on_pubkey_script_finished(GObject* source, GAsyncResult* result, gpointer /*user_data*/) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // Neither the script's value nor its error matters: the line marks the end either way.
    print_stdout_line(SCRIPT_DONE_LINE);
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) g_error_free(error);
}

// A new key pair on disk, its public body on standard output and, once the page has
// run the storing script, "Responsed". Runs inside the signal emission, so the window
// waits for the key generation.
void run_key_sequence(WebKitWebView* web_view) {
    const std::string body = generate_key_pair_files();
    print_stdout_line(body);
    const std::string script = pubkey_storage_script(body);
    webkit_web_view_evaluate_javascript(web_view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, on_pubkey_script_finished, nullptr);
}

void on_script_message_received(WebKitUserContentManager* /*content_manager*/, ScriptMessage* message,
                                gpointer context) {
    auto* bridge =
        static_cast<ScriptBridgeContext*>(require_present(context, "the script bridge's connection data"));
    const std::optional<std::string> text = javascript_result_to_text(message);
    if (!text || *text != GENKEY_MESSAGE) return;

    WebKitWebView* web_view = require_present(bridge->web_view.get(), "the script bridge's web view");
    // Only our own page may ask for a key; a message from any other page is dropped.
    const char* uri = committed_page_uri(web_view);
    if (uri == nullptr || !uri_is_on_origin(uri, bridge->trusted_origin)) return;
    run_key_sequence(web_view);
}

}  // namespace

void connect_script_bridge(WebKitUserContentManager* content_manager, GObjectRef<WebKitWebView> web_view,
                           std::string trusted_origin) {
    register_script_message_handler(content_manager, SCRIPT_MESSAGE_HANDLER_NAME);
    // No load commits before the main loop runs, so the first one is recorded too.
    require_handler_connected(
        g_signal_connect(web_view.get(), "load-changed", G_CALLBACK(on_load_changed), nullptr));
    const std::string detailed_signal = std::string("script-message-received::") + SCRIPT_MESSAGE_HANDLER_NAME;
    connect_owned(content_manager, detailed_signal.c_str(), G_CALLBACK(on_script_message_received),
                  std::make_unique<ScriptBridgeContext>(std::move(web_view), std::move(trusted_origin)));
}

std::optional<std::string> javascript_result_to_text(ScriptMessage* message) {
    JSCValue* value = require_present(script_message_value(message), "the JavaScript value of a script message");
    return javascript_value_to_text(value);
}

std::string pubkey_storage_script(std::string_view body) {
    return "window.localStorage.setItem(" + javascript_string_literal(PUBKEY_STORAGE_KEY) + ", " +
           javascript_string_literal(body) + ");";
}

}  // namespace zav
