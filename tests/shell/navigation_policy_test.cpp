// Where the web view may go: the policy's decisions on addresses, and, in a real web view,
// new windows.
#include "shell/navigation_policy.h"

#include <gtest/gtest.h>

#include "compat/toolkit.h"
#include "compat/web_engine.h"

#include "common/gobject_ref.h"
#include "tests/support/webkit_leak_suppressions.h"  // the one file of shell_tests that includes it

namespace zav {
namespace {

// The policy is told its own origin (the program tells it PAGE_ORIGIN): any one will do here.
constexpr const char* OWN_ORIGIN = "http://127.0.0.5:4321";

TEST(NavigationPolicy, AllowsOnlyOurOwnOriginAndTheInitialBlankPage) {
    struct Case {
        const char* uri;
        bool allowed;
    };
    const Case cases[] = {
        {"http://127.0.0.5:4321", true},
        {"http://127.0.0.5:4321/", true},
        {"http://127.0.0.5:4321/signin", true},
        {"http://127.0.0.5:4321/?next=http://elsewhere/#top", true},
        {"HTTP://127.0.0.5:4321/", true},  // the scheme is case-insensitive
        {"about:blank", true},
        // other origins
        {"https://127.0.0.5:4321/", false},
        {"http://127.0.0.5:4322/", false},
        {"http://127.0.0.5:43211/", false},
        {"http://127.0.0.5/", false},
        {"http://127.0.0.1:4321/", false},
        {"http://127.0.0.5:4321.evil.example/", false},
        {"http://127.0.0.5:4321@evil.example/", false},
        {"http://user@127.0.0.5:4321/", false},  // same host, but user information
        {"http://evil.example/http://127.0.0.5:4321/", false},
        // other kinds of address
        {"file:///etc/passwd", false},
        {"data:text/html,<script>webkit.messageHandlers.zav.postMessage('genkey')</script>", false},
        {"blob:http://127.0.0.5:4321/5f6c3b8e-0d1c-4f57-9c1b-2a8c2f0d7e11", false},
        {"javascript:alert(1)", false},
        {"about:srcdoc", false},
        {"about:blank?x", false},
        {"", false},
        {"not a uri", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_navigation_allowed(c.uri, OWN_ORIGIN), c.allowed) << (c.uri ? c.uri : "(null)");
    }
}

TEST(NavigationPolicy, FollowsTheServersPort) {
    EXPECT_TRUE(is_navigation_allowed("http://127.0.0.5:8/x", "http://127.0.0.5:8"));
    EXPECT_FALSE(is_navigation_allowed("http://127.0.0.5:4321/", "http://127.0.0.5:8"));
}

// New windows are refused by our handlers themselves. WebKit on its own opens no window
// for window.open or a target=_blank link either (no view is given it), so the page-level
// checks pass without our handlers; here a handler connected after ours records whatever
// gets past them. The page is of our own origin and so are the new windows' addresses:
// only the new-window rule stands in the way.
constexpr guint PAGE_LIMIT_SECONDS = 30;

// Opens two windows, one by window.open and one by a target=_blank link, both on our own
// origin, then tells the test it has done so.
constexpr const char* OPENING_PAGE =
    "<!doctype html><body><script>"
    "window.open('/opened');"
    "const a = document.createElement('a'); a.href = '/linked'; a.target = '_blank';"
    "document.body.appendChild(a); a.click();"
    "setTimeout(() => window.webkit.messageHandlers.done.postMessage(''), 500);"
    "</script></body>";

struct Counts {
    int new_window_decisions = 0;
    int view_requests = 0;
};

// Counts the new-window decisions and new-view requests that reach this point of the
// handlers of `view`, and lets each go on.
void count_new_window_questions(WebKitWebView* view, Counts* counts) {
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType type,
                                    gpointer data) -> gboolean {
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                             ++static_cast<Counts*>(data)->new_window_decisions;
                         }
                         return FALSE;
                     }),
                     counts);
    g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer data) {
                         ++static_cast<Counts*>(data)->view_requests;
                         return static_cast<GtkWidget*>(nullptr);
                     }),
                     counts);
}

TEST(NewWindows, OurHandlersRefuseThemAndNothingAfterThemIsAsked) {
    if (!initialise_toolkit("zav-tests")) GTEST_SKIP() << "no display for a web view";
    auto manager = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    register_script_message_handler(manager.get(), "done");
    auto view = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager.get(), nullptr))));
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view.get()), TRUE);
    // Connected before ours: what WebKit asked at all.
    Counts asked;
    count_new_window_questions(view.get(), &asked);
    restrict_navigation_to_origin(view.get(), OWN_ORIGIN);
    // Connected after ours: what got past them.
    Counts past;
    count_new_window_questions(view.get(), &past);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect_swapped(manager.get(), "script-message-received::done", G_CALLBACK(g_main_loop_quit), loop);
    const guint limit = g_timeout_add_seconds(
        PAGE_LIMIT_SECONDS,
        [](gpointer data) {
            ADD_FAILURE() << "the page did not finish within the limit";
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
    webkit_web_view_load_html(view.get(), OPENING_PAGE, "http://127.0.0.5:4321/");
    g_main_loop_run(loop);
    g_source_remove(limit);
    g_main_loop_unref(loop);

    EXPECT_GE(asked.new_window_decisions, 1) << "the link asked for no new window";
    EXPECT_GE(asked.view_requests, 1) << "window.open asked for no new view";
    EXPECT_EQ(past.new_window_decisions, 0) << "a new-window decision went past our handler";
    EXPECT_EQ(past.view_requests, 0) << "WebKit was asked for a new view past our handlers";
}

}  // namespace
}  // namespace zav
