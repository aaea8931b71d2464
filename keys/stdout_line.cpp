/*
 * Prints one line to standard output with direct write calls, looping until every byte is out;
 * errors other than an interruption or a closed descriptor are fatal.
 */
#include "keys/stdout_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "common/fatal.h"

namespace zav {

void print_stdout_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    // Whatever stdio holds goes first, so that lines never overtake one another.
    std::fflush(stdout);
    std::string_view left = text;
    while (!left.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, left.data(), left.size());
        // Saved at once, because later calls may change errno; it only means something when the
        // write returned a negative count.
        const int error_number = errno;
        if (written < 0 && error_number == EINTR) continue;
        if (written < 0 && error_number == EBADF) return;  // no standard output at all
        if (written < 0) {
            fatal_error("failed printing to stdout",
                        describe_error(std::error_code(error_number, std::system_category())));
        }
        if (written == 0) fatal_error("failed printing to stdout", "the write accepted no bytes");
        // A write may be partial: if 3 of 10 bytes went out, the next pass offers the remaining 7.
        left.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace zav
