// Whether an address belongs to the program's own origin: the one check behind both the
// web view's navigation policy and the script bridge's trust in a page.
#pragma once

#include <string_view>

namespace zav {

// True when `uri` parses as an address whose scheme, host and port are exactly `origin`
// (such as PAGE_ORIGIN), whatever its path, query or fragment, and which carries
// no user information. False for every other address (another scheme, host or port, a
// longer port such as "...:30011", "...:3001@elsewhere", about: pages), for an address
// that does not parse, and for any address when `origin` is empty.
bool uri_is_on_origin(std::string_view uri, std::string_view origin);

}  // namespace zav
