// Standard input, output and error are always open.
#pragma once

namespace zav {

// Reopens each of descriptors 0, 1 and 2 that is closed on /dev/null. Left closed, the
// next file the program opens (the X connection, an eventfd, a key file) would take its
// number, and the key lines meant for standard output would be written into it.
void reopen_closed_standard_descriptors();

}  // namespace zav
