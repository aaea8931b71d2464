// The native end of the page's "zav" message handler.
#pragma once

#include "compat/web_engine.h"

#include <optional>
#include <string>
#include <string_view>

#include "common/gobject_ref.h"

namespace zav {

inline constexpr const char* SCRIPT_MESSAGE_HANDLER_NAME = "zav";
inline constexpr std::string_view GENKEY_MESSAGE = "genkey";
inline constexpr std::string_view PUBKEY_STORAGE_KEY = "pubkey";
inline constexpr std::string_view SCRIPT_DONE_LINE = "Responsed";

// Registers the handler SCRIPT_MESSAGE_HANDLER_NAME with `content_manager` and connects
// `on_script_message_received` to the messages page script posts to it. The connection
// takes over `web_view`, the view the handler runs its script in. Messages are acted on
// only while that view's last committed load is a page of `trusted_origin` (e.g.
// PAGE_ORIGIN, see uri_is_on_origin); it is recorded from here on, so connect
// before the view loads its first page, and no message arrives unhandled.
void connect_script_bridge(WebKitUserContentManager* content_manager, GObjectRef<WebKitWebView> web_view,
                           std::string trusted_origin);

// JavaScript's string conversion of the posted value, or nothing when the conversion
// throws or its UTF-8 form is invalid.
std::optional<std::string> javascript_result_to_text(ScriptMessage* message);

// window.localStorage.setItem("pubkey", "<body>"); with the body as escaped data.
std::string pubkey_storage_script(std::string_view body);

}  // namespace zav
