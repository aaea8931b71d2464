/*
 * Turns the system's proxy answers for the issuer into the one proxy rule a network session gets.
 * keep_page_away_from_proxies drives it: the resolver's strings go through choose_issuer_proxy,
 * and the resulting IssuerProxy goes to apply_proxy_rule. Failure travels as data, not as an exit:
 * an IssuerProxy without a uri means a direct connection, and its problem, if set, only becomes a
 * line on standard error.
 */
#include "shell/network_proxy.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#ifndef ZAV_ISSUER_URL
#error "ZAV_ISSUER_URL must name the issuer service's base URL, e.g. https://issuer.example.com"
#endif

namespace zav {
namespace {

constexpr const char* ISSUER_URL = ZAV_ISSUER_URL;
constexpr std::string_view DIRECT = "direct://";

// The proxy kinds GIO connects through, and so WebKit's network process; "socks" stands
// for each SOCKS version in turn.
constexpr std::string_view USABLE_SCHEMES[] = {"http", "https", "socks", "socks4", "socks4a", "socks5"};

// A string without a parsable scheme gives an empty result, which matches none of USABLE_SCHEMES.
std::string scheme_of(const std::string& uri) {
    gchar* scheme = g_uri_parse_scheme(uri.c_str());
    std::string found = scheme != nullptr ? scheme : "";
    g_free(scheme);
    return found;
}

bool is_usable_proxy(const std::string& uri) {
    const std::string scheme = scheme_of(uri);
    return std::ranges::find(USABLE_SCHEMES, scheme) != std::end(USABLE_SCHEMES);
}

}  // namespace

IssuerProxy choose_issuer_proxy(const std::vector<std::string>& answers, const GError* error) {
    if (error != nullptr) {
        return {.uri = std::nullopt,
                .problem = std::string("the system's proxy for it could not be looked up: ") + error->message};
    }
    for (const std::string& answer : answers) {
        if (answer == DIRECT) return {};
        if (is_usable_proxy(answer)) return {.uri = answer, .problem = std::nullopt};
    }
    if (answers.empty()) return {.uri = std::nullopt, .problem = "the system named no way to reach it"};
    // Only the schemes: a proxy's address may carry a user name and password.
    std::string schemes;
    for (const std::string& answer : answers) {
        const std::string scheme = scheme_of(answer);
        schemes += (schemes.empty() ? "" : ", ") + (scheme.empty() ? std::string("no scheme") : scheme);
    }
    return {.uri = std::nullopt,
            .problem = "the system named only proxies of kinds it cannot use (" + schemes + ")"};
}

IssuerProxy look_up_issuer_proxy(GProxyResolver* resolver, const char* issuer_url) {
    GError* error = nullptr;
    gchar** found = g_proxy_resolver_lookup(resolver, issuer_url, nullptr, &error);
    std::vector<std::string> answers;
    // A failed lookup returns null: the loop then adds nothing, and g_strfreev accepts null.
    for (gchar** answer = found; answer != nullptr && *answer != nullptr; ++answer) answers.emplace_back(*answer);
    g_strfreev(found);
    IssuerProxy proxy = choose_issuer_proxy(answers, error);
    // Freed only now, because choose_issuer_proxy reads the message and copies it into the problem
    // text.
    if (error != nullptr) g_error_free(error);
    return proxy;
}

void apply_proxy_rule(NetworkSession* session, const IssuerProxy& proxy) {
    if (!proxy.uri) {
        // An explicit no-proxy mode: WebKit's default mode would consult the system's settings
        // again.
        set_network_proxy(session, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
        return;
    }
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.uri->c_str(), LOOPBACK_HOSTS);
    set_network_proxy(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
}

void keep_page_away_from_proxies(NetworkSession* session) {
    const IssuerProxy proxy = look_up_issuer_proxy(g_proxy_resolver_get_default(), ISSUER_URL);
    if (proxy.problem) {
        const std::string line =
            "zav-admin: reaching the issuer " + std::string(ISSUER_URL) + " directly: " + *proxy.problem + "\n";
        std::fputs(line.c_str(), stderr);
    }
    apply_proxy_rule(session, proxy);
}

}  // namespace zav
