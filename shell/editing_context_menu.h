// The page's context menu offers text editing only, and the page downloads nothing.
#pragma once

#include "compat/web_engine.h"

#include <string_view>

namespace zav {

// The line on standard error for each download the page starts.
inline constexpr std::string_view DOWNLOAD_CANCELLED_LINE = "zav-admin: a download from the page was cancelled";

// Whether a context-menu action is one of those kept: Cut, Copy, Paste, Select All and
// the spelling checker's suggestions.
bool is_editing_action(WebKitContextMenuAction action);

// Removes from `menu` every item whose action is not an editing one (see
// is_editing_action), then separators that no longer separate anything. True when
// nothing is left.
bool keep_editing_items(WebKitContextMenu* menu);

// Gives `web_view` the editing-only context menu (none at all where nothing is left),
// and cancels every download its network session starts, with DOWNLOAD_CANCELLED_LINE.
void restrict_context_menu_and_downloads(WebKitWebView* web_view);

}  // namespace zav
