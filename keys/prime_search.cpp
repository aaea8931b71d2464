#include "keys/prime_search.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/fatal.h"
#include "keys/openssl_error.h"
#include "keys/primality.h"
#include "keys/random_source.h"
#include "keys/secret_buffer.h"
#include "keys/small_primes.h"

namespace zav {
namespace {

// Odd numbers examined after one random draw: start, start + 2, ... The gap to the
// next prime around 2^512 averages 355, so a window of 4096 numbers runs dry only once
// in about 100000 draws, and one draw of random bytes almost always yields the prime.
constexpr std::size_t SIEVE_WINDOW = 2048;

// Marks window offsets j whose number start + 2j has a factor among the small primes.
void sieve_window(const BIGNUM* start, std::span<std::uint32_t> residues,
                  std::span<unsigned char> has_small_factor) {
    std::ranges::fill(has_small_factor, 0);
    residues_mod_small_primes(start, residues);
    std::span<const std::uint32_t> primes = small_odd_primes();
    for (std::size_t i = 0; i < primes.size(); ++i) {
        const std::uint32_t prime = primes[i];
        const std::uint32_t residue = residues[i];
        // The first j with start + 2j = 0 (mod p), i.e. 2j = p - residue (mod p): half of
        // p - residue, or of 2p - residue when that is the even one. No division needed.
        std::uint32_t first = 0;
        if (residue != 0)
            first = (prime - residue) % 2 == 0 ? (prime - residue) / 2 : (2 * prime - residue) / 2;
        for (std::size_t offset = first; offset < has_small_factor.size(); offset += prime) {
            has_small_factor[offset] = 1;
        }
    }
}

// A random odd number of exactly `bits` bits with its two top bits set.
void draw_start(BIGNUM* start, int bits) {
    SecretBuffer<unsigned char> bytes(static_cast<std::size_t>(bits / 8));
    fill_with_os_random(bytes.span());
    bytes[0] |= 0xC0;
    bytes[bytes.size() - 1] |= 0x01;
    require_generation_step(
        BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), start) != nullptr, "BN_bin2bn");
}

}  // namespace

Bignum generate_prime(int bits, BN_CTX* context) {
    if (bits < 64 || bits % 8 != 0) {
        fatal("failed to generate a key: unsupported prime size of " + std::to_string(bits) +
              " bits");
    }
    Bignum start = new_secret_bignum();
    Bignum candidate = new_secret_bignum();
    // Residues and sieve marks describe the secret candidates too; both are wiped.
    SecretBuffer<std::uint32_t> residues(small_odd_primes().size());
    SecretBuffer<unsigned char> has_small_factor(SIEVE_WINDOW);
    for (;;) {
        draw_start(start.get(), bits);
        sieve_window(start.get(), residues.span(), has_small_factor.span());
        for (std::size_t offset = 0; offset < SIEVE_WINDOW; ++offset) {
            if (has_small_factor[offset]) continue;
            require_generation_step(BN_copy(candidate.get(), start.get()) != nullptr &&
                                        BN_add_word(candidate.get(), 2 * offset),
                                    "BN_add_word");
            // Stepping past 2^bits would change the size: draw afresh instead. Below it
            // the two top bits stay set, since the candidate only grew from the start.
            if (BN_num_bits(candidate.get()) != bits) break;
            if (passes_probable_prime_tests(candidate.get(), context)) return candidate;
        }
    }
}

}  // namespace zav
