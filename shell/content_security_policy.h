// What the pages in the web view may load and contact.
#pragma once

#include <string>

namespace zav {

// The Content-Security-Policy that every page in the web view runs under, as if its
// server had sent it: our own scripts, styles, images and fonts, network calls only to
// the issuer service, no frames, plugins, base URL or foreign form targets.
std::string default_content_security_policy();

}  // namespace zav
