// Which connections of the web view go through a proxy. The page's own address never
// does: whatever answered for it there would become the page, with the sign-in token and
// the key bridge. The issuer's calls take whatever proxy the system names for the issuer.
#pragma once

#include <gio/gio.h>
#include "compat/web_engine.h"

#include <optional>
#include <string>
#include <vector>

namespace zav {

// Reached directly whatever the system's proxy settings say, as browsers do: "localhost"
// with every name under it, the IPv4 loopback block and the IPv6 loopback address.
inline constexpr const char* LOOPBACK_HOSTS[] = {"localhost", "127.0.0.0/8", "::1", nullptr};

// How the issuer is reached: through the proxy at `uri`, or directly when there is none.
// `problem` says, without naming any proxy, why the system's answer went unused.
struct IssuerProxy {
    std::optional<std::string> uri;
    std::optional<std::string> problem;
};

// The proxy for the issuer from the system resolver's answers for its URL, tried in the
// resolver's order: the first that is "direct://" or a proxy WebKit can use (http, https,
// socks, socks4, socks4a, socks5) wins. A failed lookup (`error` set), no answer or none
// usable means a direct connection, with the problem said.
IssuerProxy choose_issuer_proxy(const std::vector<std::string>& answers, const GError* error);

// Asks `resolver` (which follows the environment, GNOME's settings and PAC scripts) for
// the proxy of `issuer_url`, once, blocking, and chooses as above.
IssuerProxy look_up_issuer_proxy(GProxyResolver* resolver, const char* issuer_url);

// Gives WebKit's network side its proxy rule: `proxy` for everything but LOOPBACK_HOSTS,
// which are always reached directly; no proxy at all when `proxy` has none. Call before
// the first load.
void apply_proxy_rule(NetworkSession* session, const IssuerProxy& proxy);

// The program's rule: the system's proxy for the issuer's base URL, looked up now, and
// loopback direct; a problem with the system's answer is told on standard error in one line.
void keep_page_away_from_proxies(NetworkSession* session);

}  // namespace zav
