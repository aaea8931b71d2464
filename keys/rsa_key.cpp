/*
 * Builds a complete RSA private key in memory. A loop draws a pair of primes until the two differ
 * and fit the fixed public exponent; the modulus, the private exponent and the CRT values are then
 * derived from that pair, each step using results of the ones before. The arithmetic shares one
 * BN_CTX, and its results pass through `require_generation_step`, so a failed step ends generation
 * instead of leaving a half-built key.
 */
#include "keys/rsa_key.h"

#include "keys/key_format.h"
#include "keys/openssl_error.h"
#include "keys/prime_search.h"

namespace zav {

RsaKey generate_rsa_key() {
    static_assert(RSA_PRIME_COUNT == 2, "the key is built from two primes");
    BnCtx context = new_secret_bn_ctx();
    // p and q are drawn below, until they make a key.
    RsaKey key{.modulus = new_secret_bignum(),
               .public_exponent = new_secret_bignum(),
               .private_exponent = new_secret_bignum(),
               .prime1 = {},
               .prime2 = {},
               .exponent1 = new_secret_bignum(),
               .exponent2 = new_secret_bignum(),
               .coefficient = new_secret_bignum()};
    require_generation_step(BN_set_word(key.public_exponent.get(), RSA_PUBLIC_EXPONENT),
                            "BN_set_word");

    // The four temporaries belong to the frame and are not freed one by one. The frame is declared
    // after the context, so it is destroyed first, while the context still exists.
    BnCtxFrame frame(context.get());
    BIGNUM* p_minus_one = frame.get();
    BIGNUM* q_minus_one = frame.get();
    BIGNUM* totient = frame.get();
    BIGNUM* divisor = frame.get();
    for (;;) {
        key.prime1 = generate_prime(RSA_MODULUS_BITS / RSA_PRIME_COUNT, context.get());
        key.prime2 =
            generate_prime(RSA_MODULUS_BITS - BN_num_bits(key.prime1.get()), context.get());
        // Equal primes would make n a square, for which (p - 1)(q - 1) is not the totient, and q
        // would have no inverse modulo p for the coefficient below.
        if (BN_cmp(key.prime1.get(), key.prime2.get()) == 0) continue;

        require_generation_step(BN_sub(p_minus_one, key.prime1.get(), BN_value_one()), "BN_sub");
        require_generation_step(BN_sub(q_minus_one, key.prime2.get(), BN_value_one()), "BN_sub");
        require_generation_step(BN_mul(totient, p_minus_one, q_minus_one, context.get()), "BN_mul");
        // e is prime, so it has no inverse exactly when it divides p - 1 or q - 1.
        require_generation_step(BN_gcd(divisor, key.public_exponent.get(), totient, context.get()),
                                "BN_gcd");
        // Both primes are drawn again. With e = 3, for example, p = 7 gives p - 1 = 6 and a
        // divisor of 3, so the inversion below would fail.
        if (!BN_is_one(divisor)) continue;
        break;
    }
    // Secret operands take OpenSSL's constant-time paths.
    BN_set_flags(totient, BN_FLG_CONSTTIME);
    BN_set_flags(key.prime1.get(), BN_FLG_CONSTTIME);
    BN_set_flags(key.prime2.get(), BN_FLG_CONSTTIME);

    require_generation_step(
        BN_mul(key.modulus.get(), key.prime1.get(), key.prime2.get(), context.get()), "BN_mul");
    // With p = 5, q = 11 and e = 3, the totient is 40 and d = 27, since 3 * 27 = 81 = 2 * 40 + 1.
    // The CRT exponents are then 27 mod 4 = 3 and 27 mod 10 = 7.
    require_generation_step(BN_mod_inverse(key.private_exponent.get(), key.public_exponent.get(),
                                           totient, context.get()) != nullptr,
                            "BN_mod_inverse");
    BN_set_flags(key.private_exponent.get(), BN_FLG_CONSTTIME);
    require_generation_step(
        BN_mod(key.exponent1.get(), key.private_exponent.get(), p_minus_one, context.get()),
        "BN_mod");
    require_generation_step(
        BN_mod(key.exponent2.get(), key.private_exponent.get(), q_minus_one, context.get()),
        "BN_mod");
    require_generation_step(BN_mod_inverse(key.coefficient.get(), key.prime2.get(),
                                           key.prime1.get(), context.get()) != nullptr,
                            "BN_mod_inverse");
    return key;
}

}  // namespace zav
