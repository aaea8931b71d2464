// The value of the HTTP Date header for the current second.
#pragma once

#include <string_view>

namespace zav {

// "Thu, 17 Dec 2026 01:14:34 GMT". Cached per thread for the current second; the view
// stays valid until the next call on the same thread.
std::string_view http_date_now();

}  // namespace zav
