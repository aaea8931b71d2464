// The key pair store: a fresh RSA key pair kept as two PEM files in ~/.zav.
#pragma once

#include <string>

#include "keys/key_format.h"

namespace zav {

// The home directory with ".zav" appended. Fatal when there is no home directory.
std::string key_directory_path();

// Makes sure the key directory exists, generates a new key pair and replaces both key
// files with it, as a pair (see replace_key_files). Every failure is fatal and leaves
// the previous pair whole. Returns the base64 body of the new "user_public.pem" as one
// line, read back through the key directory the pair was written into.
std::string generate_key_pair_files();

}  // namespace zav
