// The diagnostic form of an error, as fatal lines and other reports write it.
#pragma once

#include <string>
#include <system_error>

namespace zav {

// The diagnostic form of an error code: for an operating-system error its number,
// kind (the errno name) and text, e.g. "os error 98 (EADDRINUSE): Address already in use".
std::string describe_error(const std::error_code& error);

// The same diagnostic form for an `errno` value.
std::string describe_errno(int error_number);

}  // namespace zav
