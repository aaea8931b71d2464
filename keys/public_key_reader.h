// Reading the public key's base64 body back from its PEM file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zav {

// A file written by this store holds 278 bytes; a larger one is not read into memory.
inline constexpr std::size_t PUBLIC_KEY_FILE_SIZE_LIMIT = std::size_t{64} * 1024;

// The lines of `pem_text` (split at LF, one trailing CR removed from each) that do not
// begin with "-", joined without separators. A final LF starts no further line.
std::string public_key_body_from_text(std::string_view pem_text);

// The whole content of the open file `fd`, named `path` in diagnostics: a regular file of
// at most PUBLIC_KEY_FILE_SIZE_LIMIT bytes holding valid UTF-8. Fatal otherwise, or when
// a read fails. Does not close `fd`.
std::string read_public_key_text(int fd, const std::string& path);

// The content of "user_public.pem" in the directory open as `directory_fd` (named
// `directory_path` in diagnostics), as read_public_key_text reads it. The name is opened
// without following a symbolic link, and a FIFO or device does not block the open.
std::string read_public_key_text_at(int directory_fd, std::string_view directory_path);

}  // namespace zav
