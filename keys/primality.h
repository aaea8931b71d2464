// Probable-prime tests on OpenSSL big numbers.
//
// A number is accepted as prime only after a Miller–Rabin test to base 2, 20 further
// Miller–Rabin rounds with random bases and a strong Lucas test with Selfridge's
// parameters. No composite is known that passes both the base-2 and the Lucas test.
#pragma once

#include <openssl/bn.h>

namespace zav {

inline constexpr int RANDOM_BASE_MILLER_RABIN_ROUNDS = 20;

// Whole test for any non-negative number: small numbers and small factors are settled
// by trial division, everything else by `passes_probable_prime_tests`.
bool is_probable_prime(const BIGNUM* number, BN_CTX* context);

// The three tests for an odd number greater than 3, in order of cost.
bool passes_probable_prime_tests(const BIGNUM* number, BN_CTX* context);

// One Miller–Rabin round to the given base (2 <= base <= number - 2), number odd and > 3.
bool passes_miller_rabin(const BIGNUM* number, const BIGNUM* base, BN_CTX* context);

// The strong Lucas test with P = 1 and Q = (1 - D) / 4, D the first of 5, -7, 9, -11, ...
// with Jacobi symbol (D/number) = -1. `number` odd and greater than 1.
bool passes_strong_lucas(const BIGNUM* number, BN_CTX* context);

}  // namespace zav
