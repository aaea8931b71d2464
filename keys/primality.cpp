#include "keys/primality.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "keys/bignum.h"
#include "keys/openssl_error.h"
#include "keys/small_primes.h"

namespace zav {
namespace {

// Miller–Rabin rounds against one odd number n > 3, with n - 1 = odd_part * 2^twos.
class MillerRabin {
public:
    MillerRabin(const BIGNUM* number, BN_CTX* context)
        : context_(context),
          frame_(context),
          modulus_(frame_.get()),
          minus_one_(frame_.get()),
          odd_part_(frame_.get()),
          montgomery_(BN_MONT_CTX_new()) {
        require_generation_step(montgomery_ != nullptr, "BN_MONT_CTX_new");
        require_generation_step(BN_copy(modulus_, number) != nullptr, "BN_copy");
        // The number is a secret prime candidate: exponentiate in constant time, which is
        // also OpenSSL's fastest path for 512-bit moduli.
        BN_set_flags(modulus_, BN_FLG_CONSTTIME);
        require_generation_step(BN_MONT_CTX_set(montgomery_.get(), modulus_, context_),
                                "BN_MONT_CTX_set");
        require_generation_step(BN_sub(minus_one_, number, BN_value_one()), "BN_sub");
        while (!BN_is_bit_set(minus_one_, twos_)) ++twos_;
        require_generation_step(BN_rshift(odd_part_, minus_one_, twos_), "BN_rshift");
    }

    bool passes(const BIGNUM* base) {
        BnCtxFrame frame(context_);
        BIGNUM* power = frame.get();
        require_generation_step(
            BN_mod_exp_mont(power, base, odd_part_, modulus_, context_, montgomery_.get()),
            "BN_mod_exp_mont");
        if (BN_is_one(power) || BN_cmp(power, minus_one_) == 0) return true;
        for (int squaring = 1; squaring < twos_; ++squaring) {
            require_generation_step(BN_mod_sqr(power, power, modulus_, context_), "BN_mod_sqr");
            if (BN_cmp(power, minus_one_) == 0) return true;
            // 1 reached without passing -1: a non-trivial square root of 1, so composite.
            if (BN_is_one(power)) return false;
        }
        return false;
    }

    // A round with a base drawn uniformly from [2, n - 2].
    bool passes_random_base() {
        BnCtxFrame frame(context_);
        BIGNUM* base = frame.get();
        BIGNUM* base_range = frame.get();
        require_generation_step(
            BN_sub(base_range, minus_one_, BN_value_one()) && BN_sub_word(base_range, 1), "BN_sub");
        require_generation_step(BN_priv_rand_range_ex(base, base_range, 0, context_),
                                "BN_priv_rand_range_ex");
        require_generation_step(BN_add_word(base, 2), "BN_add_word");
        return passes(base);
    }

private:
    BN_CTX* context_;
    BnCtxFrame frame_;
    BIGNUM* modulus_;
    BIGNUM* minus_one_;
    BIGNUM* odd_part_;
    MontCtx montgomery_;
    int twos_ = 1;
};

bool is_perfect_square(const BIGNUM* number, BN_CTX* context) {
    BnCtxFrame frame(context);
    BIGNUM* root = frame.get();
    BIGNUM* next = frame.get();
    BIGNUM* remainder = frame.get();
    // Newton's iteration from a power of two above the root descends to the integer root.
    require_generation_step(BN_set_word(root, 0) && BN_set_bit(root, (BN_num_bits(number) + 1) / 2),
                            "BN_set_bit");
    for (;;) {
        require_generation_step(BN_div(next, remainder, number, root, context), "BN_div");
        require_generation_step(BN_add(next, next, root) && BN_rshift1(next, next), "BN_add");
        if (BN_cmp(next, root) >= 0) break;
        std::swap(root, next);
    }
    require_generation_step(BN_sqr(next, root, context), "BN_sqr");
    return BN_cmp(next, number) == 0;
}

// The Lucas sequences U, V and Q^k, modulo an odd number, kept in Montgomery form.
class LucasSequences {
public:
    LucasSequences(const BIGNUM* number, long discriminant, BN_CTX* context)
        : number_(number),
          context_(context),
          frame_(context),
          u_(frame_.get()),
          v_(frame_.get()),
          q_power_(frame_.get()),
          q_(frame_.get()),
          discriminant_(frame_.get()),
          scratch_(frame_.get()),
          montgomery_(BN_MONT_CTX_new()) {
        require_generation_step(montgomery_ != nullptr, "BN_MONT_CTX_new");
        require_generation_step(BN_MONT_CTX_set(montgomery_.get(), number, context),
                                "BN_MONT_CTX_set");
        // Index 1 with P = 1: U_1 = 1, V_1 = P = 1, Q^1 = Q = (1 - D) / 4.
        to_montgomery(u_, 1);
        to_montgomery(v_, 1);
        to_montgomery(q_, (1 - discriminant) / 4);
        require_generation_step(BN_copy(q_power_, q_) != nullptr, "BN_copy");
        to_montgomery(discriminant_, discriminant);
    }

    // k -> 2k: U_2k = U_k V_k, V_2k = V_k^2 - 2 Q^k, Q^2k = (Q^k)^2.
    void double_index() {
        multiply(u_, u_, v_);
        double_v();
    }

    // V alone: the last steps of the strong test need no U.
    void double_v() {
        multiply(scratch_, v_, v_);
        require_generation_step(BN_mod_sub_quick(scratch_, scratch_, q_power_, number_),
                                "BN_mod_sub_quick");
        require_generation_step(BN_mod_sub_quick(v_, scratch_, q_power_, number_),
                                "BN_mod_sub_quick");
        multiply(q_power_, q_power_, q_power_);
    }

    // k -> k + 1 with P = 1: U' = (U + V) / 2, V' = (D U + V) / 2, Q^(k+1) = Q^k Q.
    void increment_index() {
        multiply(scratch_, discriminant_, u_);
        require_generation_step(BN_mod_add_quick(u_, u_, v_, number_), "BN_mod_add_quick");
        halve(u_);
        require_generation_step(BN_mod_add_quick(v_, scratch_, v_, number_), "BN_mod_add_quick");
        halve(v_);
        multiply(q_power_, q_power_, q_);
    }

    bool u_is_zero() const { return BN_is_zero(u_); }
    bool v_is_zero() const { return BN_is_zero(v_); }

private:
    void to_montgomery(BIGNUM* out, long value) {
        require_generation_step(BN_set_word(out, static_cast<BN_ULONG>(std::labs(value))),
                                "BN_set_word");
        BN_set_negative(out, value < 0);
        require_generation_step(BN_nnmod(out, out, number_, context_), "BN_nnmod");
        require_generation_step(BN_to_montgomery(out, out, montgomery_.get(), context_),
                                "BN_to_montgomery");
    }

    void multiply(BIGNUM* out, const BIGNUM* a, const BIGNUM* b) {
        require_generation_step(BN_mod_mul_montgomery(out, a, b, montgomery_.get(), context_),
                                "BN_mod_mul_montgomery");
    }

    // Division by 2 modulo an odd number; it commutes with the Montgomery form.
    void halve(BIGNUM* value) {
        if (BN_is_odd(value)) require_generation_step(BN_add(value, value, number_), "BN_add");
        require_generation_step(BN_rshift1(value, value), "BN_rshift1");
    }

    const BIGNUM* number_;
    BN_CTX* context_;
    BnCtxFrame frame_;
    BIGNUM* u_;
    BIGNUM* v_;
    BIGNUM* q_power_;
    BIGNUM* q_;
    BIGNUM* discriminant_;
    BIGNUM* scratch_;
    MontCtx montgomery_;
};

// Selfridge's choice: the first D of 5, -7, 9, -11, ... with (D/n) = -1. Returns 0 when
// the search shows n composite (a common factor, or n a square).
long selfridge_discriminant(const BIGNUM* number, BN_CTX* context) {
    BnCtxFrame frame(context);
    BIGNUM* candidate = frame.get();
    for (long discriminant = 5;;
         discriminant = discriminant > 0 ? -(discriminant + 2) : -discriminant + 2) {
        require_generation_step(
            BN_set_word(candidate, static_cast<BN_ULONG>(std::labs(discriminant))), "BN_set_word");
        BN_set_negative(candidate, discriminant < 0);
        int jacobi = BN_kronecker(candidate, number, context);
        require_generation_step(jacobi != -2, "BN_kronecker");
        if (jacobi == -1) return discriminant;
        if (jacobi == 0 &&
            !BN_abs_is_word(number, static_cast<BN_ULONG>(std::labs(discriminant)))) {
            return 0;
        }
        // A square never yields -1, so rule squares out before searching any further.
        if (discriminant == 5 && is_perfect_square(number, context)) return 0;
    }
}

}  // namespace

bool passes_miller_rabin(const BIGNUM* number, const BIGNUM* base, BN_CTX* context) {
    return MillerRabin(number, context).passes(base);
}

bool passes_strong_lucas(const BIGNUM* number, BN_CTX* context) {
    long discriminant = selfridge_discriminant(number, context);
    if (discriminant == 0) return false;

    BnCtxFrame frame(context);
    BIGNUM* odd_part = frame.get();
    require_generation_step(BN_copy(odd_part, number) != nullptr && BN_add_word(odd_part, 1),
                            "BN_add_word");
    int twos = 0;
    while (!BN_is_bit_set(odd_part, twos)) ++twos;
    require_generation_step(BN_rshift(odd_part, odd_part, twos), "BN_rshift");

    // Left-to-right over the bits of the odd part of n + 1, from index 1.
    LucasSequences sequences(number, discriminant, context);
    for (int bit = BN_num_bits(odd_part) - 2; bit >= 0; --bit) {
        sequences.double_index();
        if (BN_is_bit_set(odd_part, bit)) sequences.increment_index();
    }
    if (sequences.u_is_zero() || sequences.v_is_zero()) return true;
    for (int doubling = 1; doubling < twos; ++doubling) {
        sequences.double_v();
        if (sequences.v_is_zero()) return true;
    }
    return false;
}

bool passes_probable_prime_tests(const BIGNUM* number, BN_CTX* context) {
    MillerRabin miller_rabin(number, context);
    BnCtxFrame frame(context);
    BIGNUM* two = frame.get();
    require_generation_step(BN_set_word(two, 2), "BN_set_word");
    if (!miller_rabin.passes(two)) return false;
    for (int round = 0; round < RANDOM_BASE_MILLER_RABIN_ROUNDS; ++round) {
        if (!miller_rabin.passes_random_base()) return false;
    }
    return passes_strong_lucas(number, context);
}

bool is_probable_prime(const BIGNUM* number, BN_CTX* context) {
    if (BN_is_negative(number)) return false;
    std::span<const std::uint32_t> primes = small_odd_primes();
    if (BN_num_bits(number) <= SMALL_PRIME_BITS) {  // below SMALL_PRIME_LIMIT
        const BN_ULONG value = BN_get_word(number);
        if (value == 2) return true;
        return value % 2 == 1 && std::ranges::binary_search(primes, value);
    }
    if (!BN_is_odd(number)) return false;
    // Larger than every small prime, so any zero residue is a proper factor.
    std::vector<std::uint32_t> residues(primes.size());
    residues_mod_small_primes(number, residues);
    if (std::ranges::find(residues, 0u) != residues.end()) return false;
    return passes_probable_prime_tests(number, context);
}

}  // namespace zav
