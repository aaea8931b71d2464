#include "keys/script_bridge.h"

#include "common/fatal.h"
#include "keys/committed_page.h"
#include "keys/javascript_text.h"
#include "keys/key_store.h"
#include "keys/page_origin.h"
#include "keys/pubkey_script.h"
#include "keys/stdout_line.h"

namespace zav {
namespace {

// A new key pair on disk, its public body on standard output and, once the page has
// run the storing script, "Responsed". Runs inside the signal emission, so the window
// waits for the key generation.
void run_key_sequence(WebKitWebView* web_view) {
    generate_key_pair_files();
    const std::string body = read_public_key_body();
    print_stdout_line(body);
    const std::string script = pubkey_storage_script(body);
    webkit_web_view_evaluate_javascript(web_view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, on_pubkey_script_finished,
                                        nullptr);
}

}  // namespace

std::optional<std::string> javascript_result_to_text(WebKitJavascriptResult* message) {
    JSCValue* value = require_present(webkit_javascript_result_get_js_value(message),
                                      "the JavaScript value of a script message");
    return javascript_value_to_text(value);
}

void on_script_message_received(WebKitUserContentManager* /*content_manager*/,
                                WebKitJavascriptResult* message, gpointer context) {
    auto* bridge = static_cast<ScriptBridgeContext*>(
        require_present(context, "the script bridge's connection data"));
    const std::optional<std::string> text = javascript_result_to_text(message);
    if (!text || *text != GENKEY_MESSAGE) return;

    WebKitWebView* web_view = require_present(bridge->web_view.get(), "the script bridge's web view");
    // Only our own page may ask for a key; a message from any other page is dropped.
    const char* uri = committed_page_uri(web_view);
    if (uri == nullptr || !uri_is_on_origin(uri, bridge->trusted_origin)) return;
    run_key_sequence(web_view);
}

void on_pubkey_script_finished(GObject* source, GAsyncResult* result, gpointer /*user_data*/) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // Neither the script's value nor its error matters: the line marks the end either way.
    print_stdout_line(SCRIPT_DONE_LINE);
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) g_error_free(error);
}

void release_script_bridge_context(gpointer context, GClosure* /*closure*/) {
    delete static_cast<ScriptBridgeContext*>(context);
}

}  // namespace zav
