/*
 * Trims the web view's context menu to editing items and cancels downloads. One function connects
 * both handlers: the menu handler filters the menu in place and suppresses it once nothing is
 * left. The download handler sits on the network session, cancels each download it is told of and
 * notes that on standard error.
 */
#include "shell/editing_context_menu.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "common/signal_connection.h"
#include "common/write_all.h"

namespace zav {
namespace {

// TRUE: no menu is shown at all.
gboolean on_context_menu(WebKitContextMenu* menu) { return keep_editing_items(menu) ? TRUE : FALSE; }

// Downloads go to the file system, where no navigation policy looks: none is made.
void on_download_started(NetworkSession*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
    const std::string line = std::string(DOWNLOAD_CANCELLED_LINE) + "\n";
    static_cast<void>(write_all(STDERR_FILENO, line));
}

}  // namespace

bool is_editing_action(WebKitContextMenuAction action) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        return true;
    // Custom items and actions not listed end up here, so an item must be named above to stay.
    default:
        return false;
    }
}

bool keep_editing_items(WebKitContextMenu* menu) {
    // Collected first and removed afterwards: removing an item changes the list walked.
    std::vector<WebKitContextMenuItem*> removed;
    for (GList* link = webkit_context_menu_get_items(menu); link != nullptr; link = link->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(link->data);
        // Separators carry no editing action, so without the first test they would all go and the
        // kept groups would run together.
        if (!webkit_context_menu_item_is_separator(item) &&
            !is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
            removed.push_back(item);
        }
    }
    for (WebKitContextMenuItem* item : removed) webkit_context_menu_remove(menu, item);

    // Then the separators that separate nothing: first, last, or next to another.
    removed.clear();
    // The last item kept so far: for separator, Copy, separator, separator, Paste, separator, the
    // loop marks the first and fourth, and the check after it takes the sixth.
    WebKitContextMenuItem* previous = nullptr;
    for (GList* link = webkit_context_menu_get_items(menu); link != nullptr; link = link->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(link->data);
        const bool separator = webkit_context_menu_item_is_separator(item);
        if (separator && (previous == nullptr || webkit_context_menu_item_is_separator(previous))) {
            removed.push_back(item);
        } else {
            previous = item;
        }
    }
    if (previous != nullptr && webkit_context_menu_item_is_separator(previous)) removed.push_back(previous);
    for (WebKitContextMenuItem* item : removed) webkit_context_menu_remove(menu, item);

    // A menu of separators alone also gives 0: none is ever kept, so the loop above marks each
    // one.
    return webkit_context_menu_get_n_items(menu) == 0;
}

void restrict_context_menu_and_downloads(WebKitWebView* web_view) {
    connect_context_menu(web_view, on_context_menu);
    NetworkSession* session =
        require_present(web_view_network_session(web_view), "the web view's network session");
    require_handler_connected(
        g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), nullptr));
}

}  // namespace zav
