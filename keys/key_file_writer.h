// Replacing the two key files on disk.
#pragma once

#include <string>

#include "keys/key_encoding.h"

namespace zav {

// Writes both texts in full to new files in `directory` and flushes them to disk, then
// renames them over "user_private.pem" (first) and "user_public.pem". The private key
// file ends with mode 0600, the public one with 0666 less the umask. On failure the new
// files are removed where that is still possible, then a fatal error follows; the old
// pair is never truncated.
void replace_key_files(const std::string& directory, const KeyPairText& texts);

}  // namespace zav
