// The permission handler decides every request itself: it denies it and ends the
// signal's emission, so no later handler, nor WebKit's own default, gets to decide. (That
// default denies most requests too, which is why the page-level checks cannot tell.)
#include "shell/page_permissions.h"

#include <gtest/gtest.h>

#include "common/gobject_ref.h"
#include "compat/toolkit.h"

namespace zav {
namespace {

// A permission request that counts the answers it gets.
struct CountingRequest {
    GObject parent;
    int allowed;
    int denied;
};

CountingRequest* counting(WebKitPermissionRequest* request) { return reinterpret_cast<CountingRequest*>(request); }

GType counting_request_type() {
    static const GType type = [] {
        const GType registered = g_type_register_static_simple(
            G_TYPE_OBJECT, "ZavCountingPermissionRequest", sizeof(GObjectClass), nullptr, sizeof(CountingRequest),
            [](GTypeInstance* instance, gpointer) {
                reinterpret_cast<CountingRequest*>(instance)->allowed = 0;
                reinterpret_cast<CountingRequest*>(instance)->denied = 0;
            },
            GTypeFlags(0));
        const GInterfaceInfo answers{[](gpointer interface, gpointer) {
                                         auto* methods = static_cast<PermissionRequestInterface*>(interface);
                                         methods->allow = [](WebKitPermissionRequest* r) {
                                             ++counting(r)->allowed;
                                         };
                                         methods->deny = [](WebKitPermissionRequest* r) { ++counting(r)->denied; };
                                     },
                                     nullptr, nullptr};
        g_type_add_interface_static(registered, WEBKIT_TYPE_PERMISSION_REQUEST, &answers);
        return registered;
    }();
    return type;
}

TEST(PagePermissions, OurHandlerDeniesEachRequestAndNothingAfterItDecides) {
    if (!initialise_toolkit("zav-tests")) GTEST_SKIP() << "no display for a web view";
    auto view = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new())));
    deny_page_permissions(view.get());
    int reached_later = 0;
    g_signal_connect(view.get(), "permission-request",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest*, gpointer reached) -> gboolean {
                         ++*static_cast<int*>(reached);
                         return FALSE;
                     }),
                     &reached_later);

    for (int request_number = 1; request_number <= 2; ++request_number) {
        auto* request = static_cast<WebKitPermissionRequest*>(g_object_new(counting_request_type(), nullptr));
        gboolean handled = FALSE;
        g_signal_emit_by_name(view.get(), "permission-request", request, &handled);

        EXPECT_TRUE(handled);
        EXPECT_EQ(counting(request)->denied, 1);
        EXPECT_EQ(counting(request)->allowed, 0);
        g_object_unref(request);
    }
    EXPECT_EQ(reached_later, 0) << "a request went past our handler, to be decided elsewhere";
}

}  // namespace
}  // namespace zav
