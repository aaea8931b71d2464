#include "shell/content_security_policy.h"

#ifndef ZAV_ISSUER_ORIGIN
#error "ZAV_ISSUER_ORIGIN must name the origin of the issuer service, e.g. https://issuer.example.com"
#endif

namespace zav {
namespace {

// The issuer service the page signs in to and signs with, fixed with the build.
constexpr const char* ISSUER_ORIGIN = ZAV_ISSUER_ORIGIN;

}  // namespace

std::string default_content_security_policy() {
    // Whatever is not named here falls back to default-src and is refused. The page needs
    // nothing beyond its own files: no inline script or style (styles set from script go
    // through the CSS object model, which the policy leaves alone), no data: images, no
    // web fonts, no eval.
    return std::string("default-src 'none'; ") +
           "script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; " + "connect-src " +
           ISSUER_ORIGIN + "; " + "frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'self'";
}

}  // namespace zav
