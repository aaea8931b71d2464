// Whether two key files hold the two halves of one key pair.
#pragma once

#include <string_view>

namespace zav {

// True when `private_pem` is a PEM private key, `public_pem` a PEM public key, and the
// second is the public half of the first. Text that is not such a key (a file cut short,
// an encrypted key) makes no pair; nothing is asked for, nothing is fatal.
bool is_key_pair(std::string_view private_pem, std::string_view public_pem);

}  // namespace zav
