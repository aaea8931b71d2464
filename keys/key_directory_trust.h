// Whether the key directory is the user's own to write keys into.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace zav {

// Why a directory with `status` is not `user`'s own, or nothing when it is: it must be
// owned by `user` and writable by no one else (neither group nor others may write), the
// rule OpenSSH's strict modes apply to its own directory.
std::optional<std::string> key_directory_distrust_reason(const struct stat& status, uid_t user);

// Fatal, naming `directory_path` and the reason, unless the directory open as
// `directory_fd` is the effective user's own by key_directory_distrust_reason.
void require_trusted_key_directory(int directory_fd, const std::string& directory_path);

// Fatal, naming `directory_path` and the mode, when the new private key file open as `fd`
// (its mode just set to 0600) grants its group or others any access: a file system whose
// modes come from its mount options (exFAT, FAT and the like) takes the mode change
// without keeping it, and OpenSSH too refuses a private key that others can read.
void require_private_key_file_kept_private(int fd, const std::string& directory_path);

}  // namespace zav
