/*
 * Loads the page again when its web process ends, and leaves that to the user when it happens too
 * often. The termination handler asks the budget: if granted, it loads the page at once; if
 * refused, it sets a flag that lets the window's key handler do so on the next reload key. Both
 * handlers work on one shared state, which lives until both connections have given up their share.
 */
#include "shell/web_process_recovery.h"

#include <cstdio>
#include <memory>

#include "common/gobject_ref.h"
#include "common/signal_connection.h"

namespace zav {
namespace {

struct RecoveryState {
    RecoveryState(WebKitWebView* view, std::string address) : page_address(std::move(address)) {
        g_weak_ref_init(&web_view, view);
    }
    ~RecoveryState() { g_weak_ref_clear(&web_view); }
    RecoveryState(const RecoveryState&) = delete;
    RecoveryState& operator=(const RecoveryState&) = delete;

    // Weak: the view owns one of the connections that keep this state.
    GWeakRef web_view;
    std::string page_address;
    ReloadBudget budget;
    // Set once the budget was spent: the next F5 or Ctrl+R reloads.
    bool waiting_for_reload_key = false;
};

// Both connections share the state; each owns one share.
using StateCell = std::shared_ptr<RecoveryState>;

RecoveryState& state_of(gpointer cell) { return **static_cast<StateCell*>(cell); }

void load_page_again(WebKitWebView* web_view, RecoveryState& state) {
    state.waiting_for_reload_key = false;
    webkit_web_view_load_uri(web_view, state.page_address.c_str());
}

void on_web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason, gpointer cell) {
    RecoveryState& state = state_of(cell);
    const bool reload = state.budget.try_spend(ReloadBudget::Clock::now());
    std::string line = "zav-admin: the web process ";
    line += termination_reason_text(reason);
    line += reload ? "; loading the page again\n" : "; press F5 or Ctrl+R to load the page again\n";
    std::fputs(line.c_str(), stderr);
    if (reload) {
        load_page_again(web_view, state);
    } else {
        state.waiting_for_reload_key = true;
    }
}

gboolean on_window_key_press(guint keyval, GdkModifierType modifiers, gpointer cell) {
    RecoveryState& state = state_of(cell);
    if (!state.waiting_for_reload_key || !is_reload_key(keyval, modifiers)) return FALSE;  // the page's key
    // g_weak_ref_get returns a strong reference or null, so the view stays alive during the load;
    // adopt() takes that reference over.
    auto web_view = GObjectRef<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&state.web_view)));
    if (!web_view) return FALSE;
    // Not charged to the budget: if the process ends again while the budget is still spent, the
    // termination handler goes back to waiting for the key.
    load_page_again(web_view.get(), state);
    return TRUE;
}

}  // namespace

// Times are added in order, so expired ones sit at the front. After reloads at 0, 10 and 20 s, a
// try at 30 s is refused and not recorded; at 60 s the first is exactly 60 s old and drops out, so
// the try succeeds.
bool ReloadBudget::try_spend(Clock::time_point now) {
    while (!spent_.empty() && now - spent_.front() >= AUTOMATIC_RELOAD_WINDOW) spent_.pop_front();
    if (spent_.size() >= AUTOMATIC_RELOAD_LIMIT) return false;
    spent_.push_back(now);
    return true;
}

std::string_view termination_reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "exceeded its memory limit";
    default:
        return "was terminated";
    }
}

bool is_reload_key(guint keyval, GdkModifierType modifiers) {
    // The mask drops lock keys such as Caps Lock, which can turn r into R; Shift stays in, so
    // Ctrl+Shift+R is not a reload key.
    const guint pressed = modifiers & gtk_accelerator_get_default_mod_mask();
    if (keyval == GDK_KEY_F5) return pressed == 0;
    return (keyval == GDK_KEY_r || keyval == GDK_KEY_R) && pressed == GDK_CONTROL_MASK;
}

void reload_after_web_process_ends(GtkWindow* window, WebKitWebView* web_view, std::string page_address) {
    auto state = std::make_shared<RecoveryState>(web_view, std::move(page_address));
    connect_owned(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                  std::make_unique<StateCell>(state));
    connect_key_press(window, on_window_key_press, new StateCell(state),
                      [](gpointer cell) { delete static_cast<StateCell*>(cell); });
}

}  // namespace zav
