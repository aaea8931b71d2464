/*
 * Judges ownership and mode bits before key material is written. A pure rule turns a directory's
 * status into a refusal reason, and the two require functions fetch status with fstat and end in a
 * fatal error on refusal. Working on descriptors ties each answer to the object the caller has
 * open, whatever its path names by then.
 */
#include "keys/key_directory_trust.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/fatal.h"

namespace zav {
namespace {

std::string octal_mode(mode_t mode) {
    char text[8];
    // The mask drops the file type bits, so a directory's 040775 prints as "0775", and at most
    // four digits reach the buffer.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::optional<std::string> key_directory_distrust_reason(const struct stat& status, uid_t user) {
    if (status.st_uid != user) {
        return "it is owned by user id " + std::to_string(status.st_uid) + ", not by user id " +
               std::to_string(user);
    }
    // The sticky bit earns no exception: mode 1777 is refused as writable by others, 0775 as
    // writable by its group.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "it is writable by " +
               std::string((status.st_mode & S_IWOTH) != 0 ? "others" : "its group") + " (mode " +
               octal_mode(status.st_mode) + ")";
    }
    return std::nullopt;
}

void require_trusted_key_directory(int directory_fd, const std::string& directory_path) {
    struct stat status{};
    if (::fstat(directory_fd, &status) != 0) {
        // Saved first, because building the message may change errno.
        const int error_number = errno;
        fatal_errno("failed to check the key directory \"" + directory_path + "\"", error_number);
    }
    if (const std::optional<std::string> reason =
            key_directory_distrust_reason(status, ::geteuid())) {
        fatal_error("refused to write keys into the key directory \"" + directory_path + "\"",
                    *reason);
    }
}

void require_private_key_file_kept_private(int fd, const std::string& directory_path) {
    struct stat status{};
    if (::fstat(fd, &status) != 0) {
        const int error_number = errno;
        fatal_errno(
            "failed to check the mode of a new private key file in \"" + directory_path + "\"",
            error_number);
    }
    // A single bit is enough to refuse, execute included: 0600 passes, 0610 does not.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        fatal_error(
            "refused to write a private key into the key directory \"" + directory_path + "\"",
            "its file system does not keep file modes: a new key file set to mode 0600 has mode " +
                octal_mode(status.st_mode) +
                ", open to group or others (a mount for its owner only, such as umask=077, "
                "keeps it private)");
    }
}

}  // namespace zav
