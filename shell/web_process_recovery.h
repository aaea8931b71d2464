// Bringing the page back after its web process has ended (a crash, the memory limit).
#pragma once

#include "compat/toolkit.h"
#include "compat/web_engine.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace zav {

// At most this many automatic reloads in any window of this length, so that a page that
// crashes its process at once does not keep the machine busy.
inline constexpr std::size_t AUTOMATIC_RELOAD_LIMIT = 3;
inline constexpr std::chrono::seconds AUTOMATIC_RELOAD_WINDOW{60};

// Counts automatic reloads in a sliding window.
class ReloadBudget {
public:
    using Clock = std::chrono::steady_clock;

    // True, and the reload counted, when fewer than AUTOMATIC_RELOAD_LIMIT reloads were
    // counted in the AUTOMATIC_RELOAD_WINDOW before `now`; false otherwise.
    bool try_spend(Clock::time_point now);

private:
    std::deque<Clock::time_point> spent_;
};

// What ended the web process, for the line on standard error ("crashed", ...).
std::string_view termination_reason_text(WebKitWebProcessTerminationReason reason);

// Whether a key press asks for a reload: F5, or Ctrl+R, without further modifiers.
bool is_reload_key(guint keyval, GdkModifierType modifiers);

// When the web process of `web_view` ends: writes one line with the reason to standard
// error and loads `page_address` again, at most AUTOMATIC_RELOAD_LIMIT times in any
// AUTOMATIC_RELOAD_WINDOW. Past that, F5 or Ctrl+R in `window` loads it again. The
// program keeps running in every case.
void reload_after_web_process_ends(GtkWindow* window, WebKitWebView* web_view, std::string page_address);

}  // namespace zav
