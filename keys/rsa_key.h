// Generation of the RSA key pair itself, in memory.
#pragma once

#include "keys/bignum.h"

namespace zav {

// An RSA private key with its CRT values; every number is wiped when released.
struct RsaKey {
    Bignum modulus;           // n = p q, exactly 1024 bits
    Bignum public_exponent;   // e = 65537
    Bignum private_exponent;  // d = e^-1 mod (p - 1)(q - 1)
    Bignum prime1;            // p, the first prime drawn
    Bignum prime2;            // q
    Bignum exponent1;         // d mod (p - 1)
    Bignum exponent2;         // d mod (q - 1)
    Bignum coefficient;       // q^-1 mod p
};

// Draws p and q until they differ and e is invertible modulo (p - 1)(q - 1). Fatal
// ("failed to generate a key ...") when OpenSSL or the random source fails.
RsaKey generate_rsa_key();

}  // namespace zav
