// Whether the web view shows a page of the program's own origin.
#pragma once

#include <string_view>

namespace zav {

// True when `uri` is `origin` itself or `origin` followed by a path, query or fragment
// ("http://127.3.6.9:3001/signin"); false for another scheme, host or port, for a longer
// port ("...:30011") and for user information ("...:3001@elsewhere").
bool uri_is_on_origin(std::string_view uri, std::string_view origin);

}  // namespace zav
