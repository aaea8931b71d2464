#include "bridge/stdout_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "common/fatal.h"
#include "common/write_all.h"

namespace zav {

void print_stdout_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    // Whatever stdio holds goes first, so that lines never overtake one another.
    std::fflush(stdout);
    const std::optional<WriteFailure> failure = write_all(STDOUT_FILENO, text);
    if (!failure || failure->error_number == EBADF) return;  // EBADF: no standard output at all
    fatal_error("failed printing to stdout", failure->describe());
}

}  // namespace zav
