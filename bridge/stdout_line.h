// The bridge's lines on standard output.
#pragma once

#include <string_view>

namespace zav {

// Writes `line` and a LF to standard output at once. A closed standard output (EBADF)
// drops the line silently; any other failure is fatal ("failed printing to stdout: ...").
void print_stdout_line(std::string_view line);

}  // namespace zav
