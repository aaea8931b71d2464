/*
 * Decides whether an address belongs to an origin by letting GLib parse it, rebuilding scheme,
 * host and port as text, and comparing the two strings.
 */
#include "common/page_origin.h"

#include <glib.h>

#include <memory>
#include <string>

namespace zav {
namespace {

struct GUriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// "scheme://host[:port]" of a parsed address, the form our own origin is written in.
std::string origin_of(GUri* uri) {
    std::string origin = std::string(g_uri_get_scheme(uri)) + "://";
    if (const char* host = g_uri_get_host(uri)) origin += host;
    if (g_uri_get_port(uri) != -1) origin += ":" + std::to_string(g_uri_get_port(uri));
    return origin;
}

}  // namespace

bool uri_is_on_origin(std::string_view uri, std::string_view origin) {
    if (origin.empty()) return false;
    const std::string terminated(uri);
    std::unique_ptr<GUri, GUriUnref> parsed(g_uri_parse(terminated.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!parsed || g_uri_get_userinfo(parsed.get()) != nullptr) return false;
    return origin_of(parsed.get()) == origin;
}

}  // namespace zav
