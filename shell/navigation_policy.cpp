#include "shell/navigation_policy.h"

#include <memory>

#include "common/page_origin.h"
#include "common/signal_connection.h"

namespace zav {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer own_origin) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        // Main-frame navigations and frame loads alike, however they were started: a link,
        // script, a form, a redirect, a link dropped onto the view.
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (is_navigation_allowed(uri, *static_cast<const std::string*>(own_origin))) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // target=_blank and the like: the one window stays the only one.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;  // what to do with a response is left to WebKit
    }
}

// window.open() asks for a new view directly; there is none to give. A null answer alone
// would pass the question on to later handlers and WebKit's default: stopping the
// emission makes this the decision.
GtkWidget* on_create_web_view(WebKitWebView* web_view, WebKitNavigationAction*, gpointer) {
    g_signal_stop_emission_by_name(web_view, "create");
    return nullptr;
}

}  // namespace

bool is_navigation_allowed(const char* uri, std::string_view own_origin) {
    if (uri == nullptr) return false;
    if (uri == INITIAL_BLANK_PAGE) return true;
    return uri_is_on_origin(uri, own_origin);
}

void restrict_navigation_to_origin(WebKitWebView* web_view, std::string own_origin) {
    connect_owned(web_view, "decide-policy", G_CALLBACK(on_decide_policy),
                  std::make_unique<std::string>(std::move(own_origin)));
    require_handler_connected(g_signal_connect(web_view, "create", G_CALLBACK(on_create_web_view), nullptr));
}

}  // namespace zav
