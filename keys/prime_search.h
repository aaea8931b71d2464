// The search for the random primes of an RSA key.
#pragma once

#include "keys/bignum.h"

namespace zav {

// A random prime of exactly `bits` bits (a multiple of 8, at least 64) whose two most
// significant bits are set. Candidates start from `bits / 8` bytes of the operating
// system's random source.
Bignum generate_prime(int bits, BN_CTX* context);

}  // namespace zav
