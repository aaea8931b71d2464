// Reading the public key's base64 body back from its PEM file.
#pragma once

#include <string>
#include <string_view>

namespace zav {

// The lines of `pem_text` (split at LF, one trailing CR removed from each) that do not
// begin with "-", joined without separators. A final LF starts no further line.
std::string public_key_body_from_text(std::string_view pem_text);

// The whole content of the public key file at `path`, which must be valid UTF-8. Fatal
// when the file cannot be opened or read, or is not UTF-8.
std::string read_public_key_text(const std::string& path);

}  // namespace zav
