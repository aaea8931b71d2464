/*
 * Matches the origin as a prefix, then lets the character after it decide.
 */
#include "keys/page_origin.h"

namespace zav {

bool uri_is_on_origin(std::string_view uri, std::string_view origin) {
    // An empty origin would be a prefix of every URI.
    if (origin.empty() || !uri.starts_with(origin)) return false;
    if (uri.size() == origin.size()) return true;
    const char next = uri[origin.size()];
    return next == '/' || next == '?' || next == '#';
}

}  // namespace zav
