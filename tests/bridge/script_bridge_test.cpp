// The bridge's own-origin check, driven through the real handler in a real web view: a
// page of any other origin that posts "genkey" gets no key. In the program the navigation
// lock keeps every foreign page out before it could post; here there is no lock, so only
// the bridge's own check stands between such a page and the key store.
#include <gtest/gtest.h>

#include "compat/toolkit.h"
#include "compat/web_engine.h"

#include <filesystem>
#include <string>

#include "bridge/script_bridge.h"
#include "common/gobject_ref.h"
#include "tests/support/temporary_home.h"
#include "tests/support/webkit_leak_suppressions.h"  // the one file of bridge_tests that includes it

namespace zav {
namespace {

// The bridge is told which origin to trust (the program tells it PAGE_ORIGIN): any one will do.
constexpr const char* TRUSTED_ORIGIN = "http://127.0.0.5:4321";
constexpr const char* DONE_HANDLER = "done";
constexpr guint PAGE_LIMIT_SECONDS = 30;

// A page that posts "genkey" to the bridge, then (messages arrive in order) tells the test
// it has done so.
constexpr const char* POSTING_PAGE =
    "<!doctype html><script>window.webkit.messageHandlers.zav.postMessage('genkey');"
    "window.webkit.messageHandlers.done.postMessage('');</script>";

class BridgeOrigin : public testing_support::TemporaryHome {
protected:
    void SetUp() override {
        if (!initialise_toolkit("zav-tests")) GTEST_SKIP() << "no display for a web view";
        TemporaryHome::SetUp();
    }

    // Loads POSTING_PAGE as a page of `page_uri` into a view whose bridge trusts
    // TRUSTED_ORIGIN, and runs the main loop until the page has posted both messages.
    // Returns what reached standard output meanwhile.
    static std::string post_genkey_from(const char* page_uri) {
        auto manager = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        register_script_message_handler(manager.get(), DONE_HANDLER);
        auto view = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager.get(), nullptr))));
        connect_script_bridge(manager.get(), GObjectRef<WebKitWebView>::retain(view.get()), TRUSTED_ORIGIN);

        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        const gulong done = g_signal_connect_swapped(manager.get(), "script-message-received::done",
                                                     G_CALLBACK(g_main_loop_quit), loop);
        const guint limit = g_timeout_add_seconds(
            PAGE_LIMIT_SECONDS,
            [](gpointer data) {
                ADD_FAILURE() << "the page did not post within the limit";
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            loop);
        ::testing::internal::CaptureStdout();
        webkit_web_view_load_html(view.get(), POSTING_PAGE, page_uri);
        g_main_loop_run(loop);
        std::string output = ::testing::internal::GetCapturedStdout();
        g_source_remove(limit);
        g_signal_handler_disconnect(manager.get(), done);
        g_main_loop_unref(loop);
        // The bridge's connection holds the view, which holds the manager: undone here.
        g_signal_handlers_disconnect_matched(
            manager.get(), G_SIGNAL_MATCH_ID,
            g_signal_lookup("script-message-received", G_OBJECT_TYPE(manager.get())), 0, nullptr, nullptr,
            nullptr);
        return output;
    }
};

TEST_F(BridgeOrigin, APageOfAnyOtherOriginGetsNoKey) {
    for (const char* page_uri : {"http://127.0.0.1:4321/", "http://127.0.0.5:43211/", "http://127.0.0.5:432/",
                                 "https://127.0.0.5:4321/", "http://evil.example/http://127.0.0.5:4321/"}) {
        SCOPED_TRACE(page_uri);

        const std::string output = post_genkey_from(page_uri);

        EXPECT_EQ(output, "");
        EXPECT_FALSE(std::filesystem::exists(key_directory())) << "a key was made for " << page_uri;
    }
}

// The same page on the trusted origin does get a key: the check above is what refused.
TEST_F(BridgeOrigin, OurOwnPageGetsAKey) {
    const std::string output = post_genkey_from("http://127.0.0.5:4321/signing");

    EXPECT_EQ(output.substr(0, output.find('\n')).size(), 216u) << output;
    EXPECT_TRUE(std::filesystem::exists(public_key_file()));
}

}  // namespace
}  // namespace zav
