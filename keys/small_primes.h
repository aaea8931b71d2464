// The odd primes below 2^14, for trial division and for sieving prime candidates.
//
// The bound weighs the cost of one more residue per candidate window against the
// Miller–Rabin rounds that a larger table saves: past about 2^14 the residues cost
// more than the rounds they spare.
#pragma once

#include <openssl/bn.h>

#include <cstdint>
#include <span>

namespace zav {

inline constexpr int SMALL_PRIME_BITS = 14;
inline constexpr std::uint32_t SMALL_PRIME_LIMIT = 1u << SMALL_PRIME_BITS;

// 3, 5, 7, ..., 16381 in ascending order.
std::span<const std::uint32_t> small_odd_primes();

// Writes `number` mod each of `small_odd_primes()` into `residues` (same length).
void residues_mod_small_primes(const BIGNUM* number, std::span<std::uint32_t> residues);

}  // namespace zav
