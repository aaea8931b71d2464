// The operating system's cryptographic random source, read directly.
#pragma once

#include <span>

namespace zav {

// Fills `out` from getrandom(2) (no flags: blocks until the kernel's pool is ready).
// Where getrandom is missing or refused, reads /dev/urandom instead, opened once after
// /dev/random has polled readable. Fatal when the source fails.
void fill_with_os_random(std::span<unsigned char> out);

// The /dev/urandom path on its own, for the systems where getrandom is unavailable.
void fill_from_urandom(std::span<unsigned char> out);

}  // namespace zav
