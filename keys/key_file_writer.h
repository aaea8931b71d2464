// Replacing the two key files on disk.
#pragma once

#include <string>

#include "keys/key_encoding.h"

namespace zav {

// Replaces the pair as a pair. Refuses (fatal) a `directory` that is not the effective
// user's own or that its group or others can write to, and writes nothing into it. Then
// completes the pair that a replacement cut short between its two renames left (see
// below), and removes the temporary files of killed runs (names "<key file name>.<12
// lower-case hex digits>.tmp", no others). Then writes both texts in full to new temporary
// files and flushes them to disk, links the previous "user_private.pem" under a temporary
// name (or, where the file system refuses the link, copies it there with mode 0600 and
// flushes the copy), renames the new files over "user_private.pem" (first) and
// "user_public.pem", and removes the link or copy. The private key file ends with mode
// 0600, the public one with 0644 less the umask. A file system that does not keep the
// private key file's mode 0600 (group or others keep some access) gets no key: the new
// file is removed before anything is written into it, and a fatal error follows.
//
// Returns the content of "user_public.pem" as read back afterwards through the same open
// directory (see read_public_key_text_at).
//
// On failure the previous pair is left whole: should the public key's rename fail, the
// previous private key is put back (or, where there was none, the new one removed); the
// new files are removed where that is still possible; then a fatal error follows. A
// process killed (or a machine losing power) between the two renames leaves a new private
// key beside the previous public key, with the new public key and the previous private
// key under temporary names; the next call first renames whichever of the two makes a
// pair with the key file in place, preferring the new public key, into place.
std::string replace_key_files(const std::string& directory, const KeyPairText& texts);

}  // namespace zav
