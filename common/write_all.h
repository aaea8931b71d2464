// Writing a whole buffer to a file descriptor.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zav {

// Why a `write_all` stopped before its last byte.
struct WriteFailure {
    // The errno of the write that failed; 0 when a write accepted no bytes at all.
    int error_number = 0;

    // The diagnostic form: `describe_errno` of the errno, else "the write accepted no bytes".
    std::string describe() const;
};

// Writes every byte of `bytes` to `fd`: goes on after a short write and retries a write
// that a signal interrupted (EINTR). Nothing on success.
[[nodiscard]] std::optional<WriteFailure> write_all(int fd, std::string_view bytes);

}  // namespace zav
