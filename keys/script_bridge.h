// The native end of the page's "zav" message handler.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/gobject_ref.h"

namespace zav {

inline constexpr std::string_view GENKEY_MESSAGE = "genkey";
inline constexpr std::string_view PUBKEY_STORAGE_KEY = "pubkey";
inline constexpr std::string_view SCRIPT_DONE_LINE = "Responsed";

// User data of the "script-message-received::zav" connection. The connection owns it;
// `release_script_bridge_context` (its destroy notification) frees it and with it the
// web view reference.
struct ScriptBridgeContext {
    GObjectRef<WebKitWebView> web_view;
    // Messages are acted on only while the web view shows a page of this origin,
    // e.g. "http://127.3.6.9:3001".
    std::string trusted_origin;
};

void on_script_message_received(WebKitUserContentManager* content_manager,
                                WebKitJavascriptResult* message, gpointer context);
void release_script_bridge_context(gpointer context, GClosure* closure);

// JavaScript's string conversion of the posted value, or nothing when the conversion
// throws or its UTF-8 form is invalid.
std::optional<std::string> javascript_result_to_text(WebKitJavascriptResult* message);

// Completion of the script that stores the public key body: prints "Responsed" whatever
// the script's outcome. `source` is the web view the script ran in.
void on_pubkey_script_finished(GObject* source, GAsyncResult* result, gpointer user_data);

}  // namespace zav
