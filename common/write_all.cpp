/*
 * Writes a buffer to a descriptor by calling write(2) in a loop, shrinking the view by what each
 * call accepted.
 */
#include "common/write_all.h"

#include <unistd.h>

#include <cerrno>

#include "common/error_description.h"

namespace zav {

std::string WriteFailure::describe() const {
    if (error_number == 0) return "the write accepted no bytes";
    return describe_errno(error_number);
}

std::optional<WriteFailure> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        const int error_number = errno;
        if (written < 0 && error_number == EINTR) continue;
        if (written < 0) return WriteFailure{error_number};
        // Returning zero sets no errno, so the default 0 marks this case; trying again could loop
        // forever.
        if (written == 0) return WriteFailure{};
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

}  // namespace zav
