#include "keys/small_primes.h"

#include <algorithm>
#include <vector>

#include "keys/openssl_error.h"

namespace zav {
namespace {

// Two primes below 2^16 multiply to less than 2^32, the largest divisor for which
// BN_mod_word divides in place without copying the number; one division of the big
// number by their product then serves both residues.
constexpr std::size_t PRIMES_PER_DIVISION = 2;
constexpr std::uint64_t FAST_DIVISOR_LIMIT = std::uint64_t{1} << 32;

std::vector<std::uint32_t> sieve_of_eratosthenes() {
    std::vector<bool> composite(SMALL_PRIME_LIMIT, false);
    std::vector<std::uint32_t> primes;
    for (std::uint32_t candidate = 3; candidate < SMALL_PRIME_LIMIT; candidate += 2) {
        if (composite[candidate]) continue;
        primes.push_back(candidate);
        for (std::uint64_t multiple = std::uint64_t{candidate} * candidate;
             multiple < SMALL_PRIME_LIMIT; multiple += std::uint64_t{2} * candidate) {
            composite[multiple] = true;
        }
    }
    return primes;
}

}  // namespace

std::span<const std::uint32_t> small_odd_primes() {
    static const std::vector<std::uint32_t> primes = sieve_of_eratosthenes();
    return primes;
}

void residues_mod_small_primes(const BIGNUM* number, std::span<std::uint32_t> residues) {
    std::span<const std::uint32_t> primes = small_odd_primes();
    for (std::size_t first = 0; first < primes.size(); first += PRIMES_PER_DIVISION) {
        const std::size_t end = std::min(first + PRIMES_PER_DIVISION, primes.size());
        BN_ULONG product = 1;
        for (std::size_t i = first; i < end; ++i) product *= primes[i];
        static_assert(std::uint64_t{SMALL_PRIME_LIMIT} * SMALL_PRIME_LIMIT <= FAST_DIVISOR_LIMIT);
        BN_ULONG remainder = BN_mod_word(number, product);
        require_generation_step(remainder != static_cast<BN_ULONG>(-1), "BN_mod_word");
        for (std::size_t i = first; i < end; ++i) {
            residues[i] = static_cast<std::uint32_t>(remainder % primes[i]);
        }
    }
}

}  // namespace zav
