// The context menu keeps Cut, Copy, Paste, Select All and spelling suggestions, and
// drops every browser action (history, links, images, the inspector), with no separator
// left stranded. The menus are built as WebKit builds them for a page, a link and a text
// field.
#include "shell/editing_context_menu.h"

#include <gtest/gtest.h>

#include "compat/toolkit.h"

#include <vector>

namespace zav {
namespace {

// Stands for a separator in the lists below, so that a whole menu can be written and compared as
// one vector of actions.
constexpr WebKitContextMenuAction SEPARATOR = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// The caller owns the returned menu and must unref it. The new items are floating references,
// which the menu takes over when they are appended.
WebKitContextMenu* menu_of(const std::vector<WebKitContextMenuAction>& actions) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (WebKitContextMenuAction action : actions) {
        webkit_context_menu_append(menu, action == SEPARATOR
                                             ? webkit_context_menu_item_new_separator()
                                             : webkit_context_menu_item_new_from_stock_action(action));
    }
    return menu;
}

// Flattens the menu in order, duplicates included, so one comparison checks the items kept, their
// order and the separators. The list belongs to the menu and is not freed here.
std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuAction> actions;
    for (GList* link = webkit_context_menu_get_items(menu); link != nullptr; link = link->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(link->data);
        actions.push_back(webkit_context_menu_item_is_separator(item)
                              ? SEPARATOR
                              : webkit_context_menu_item_get_stock_action(item));
    }
    return actions;
}

class EditingContextMenu : public testing::Test {
protected:
    void SetUp() override {
        // Menu items need an initialised toolkit. Skipping in SetUp keeps the test body from
        // running at all on a machine without a display.
        if (!initialise_toolkit("zav-tests")) GTEST_SKIP() << "no display for GTK";
    }
};

TEST_F(EditingContextMenu, KeepsEditingActionsAndSpellingSuggestionsOnly) {
    const struct {
        const char* name;
        std::vector<WebKitContextMenuAction> offered;
        // The menu expected afterwards. In the misspelt case, dropping Ignore and Learn brings two
        // separators together, and one of them remains. In the last case the leading and trailing
        // separators go and the middle pair becomes one. The page case loses everything, its
        // separator included.
        std::vector<WebKitContextMenuAction> kept;
    } cases[] = {
        {"the page",
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
          WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, SEPARATOR,
          WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         {}},
        {"a link with a selection",
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
          SEPARATOR, WEBKIT_CONTEXT_MENU_ACTION_COPY, SEPARATOR, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
          WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
        {"a misspelt word in a text field",
         {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, SEPARATOR,
          WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, SEPARATOR,
          WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, WEBKIT_CONTEXT_MENU_ACTION_DELETE, SEPARATOR,
          WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, SEPARATOR, WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
          WEBKIT_CONTEXT_MENU_ACTION_UNICODE, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI},
         {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, SEPARATOR,
          WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          SEPARATOR, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
        {"no guesses",
         {SEPARATOR, WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, SEPARATOR, SEPARATOR,
          WEBKIT_CONTEXT_MENU_ACTION_PASTE, SEPARATOR},
         {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, SEPARATOR, WEBKIT_CONTEXT_MENU_ACTION_PASTE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebKitContextMenu* menu = menu_of(c.offered);

        // Edits the menu in place, so the actions are read back from the same object afterwards.
        const bool nothing_left = keep_editing_items(menu);

        EXPECT_EQ(actions_of(menu), c.kept);
        // The result must be true exactly when no item remains, which here is the page case alone.
        EXPECT_EQ(nothing_left, c.kept.empty());
        // Releases the reference that menu_of handed over, once per case.
        g_object_unref(menu);
    }
}

}  // namespace
}  // namespace zav
