// What a failed OpenSSL call means here: a fatal error that names the step it served,
// the call, and the errors OpenSSL queued for it.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace zav {

// The queued OpenSSL errors as text (and the queue emptied), e.g.
// "error:0200006C:bignum routines::no inverse"; "no OpenSSL error queued" when empty.
std::string take_openssl_errors();

// When an OpenSSL call reported failure (`ok` is 0): fatal
// "failed to generate a key: <operation> failed: <queued errors>".
void require_generation_step(int ok, std::string_view operation,
                             std::source_location where = std::source_location::current());

// The same for encoding: fatal "failed to encode the key pair: <operation> failed: ...".
void require_encoding_step(int ok, std::string_view operation,
                           std::source_location where = std::source_location::current());

}  // namespace zav
