// DER and PEM encoding of a generated key pair.
#pragma once

#include "keys/rsa_key.h"
#include "keys/secret_buffer.h"

namespace zav {

struct KeyPairText {
    SecretText private_pem;  // PKCS #8 PrivateKeyInfo holding the RSAPrivateKey
    SecretText public_pem;   // SubjectPublicKeyInfo holding the RSAPublicKey
};

// Both PEM texts of `key`. Fatal when OpenSSL cannot encode it.
KeyPairText encode_key_pair(const RsaKey& key);

}  // namespace zav
