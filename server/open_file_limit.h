// The process's limit on open files, which bounds the server's connections.
#pragma once

#include <cstddef>

namespace zav {

// Raises the soft limit on open files to the hard limit. Where that is refused the
// program goes on with the limit it has: the server's connection cap follows it.
void raise_open_file_limit();

// The soft limit on open files now.
std::size_t open_file_limit();

}  // namespace zav
