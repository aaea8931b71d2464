/*
 * Turns the numbers of an RSA key into two PEM texts by way of OpenSSL. The numbers are loaded
 * into one EVP_PKEY, which is serialised twice to DER, once as a private key and once as a public
 * key, and each result is wrapped under its own PEM label. Deleters and OpensslDer release what
 * OpenSSL allocates, and results pass through require_encoding_step before they are used.
 */
#include "keys/key_encoding.h"

#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "keys/key_format.h"
#include "keys/openssl_error.h"
#include "keys/pem.h"

namespace zav {
namespace {

struct ParamBuildFree {
    void operator()(OSSL_PARAM_BLD* build) const { OSSL_PARAM_BLD_free(build); }
};
struct ParamFree {
    // The secret numbers sit in the block's secure part, which is wiped on release.
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct PkeyFree {
    // The RSA key inside wipes its private numbers when freed.
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct EncoderCtxFree {
    void operator()(OSSL_ENCODER_CTX* context) const { OSSL_ENCODER_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// DER held by OpenSSL's allocator: wiped for the private key, freed in any case.
class OpensslDer {
public:
    OpensslDer(unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    // Two copies would free the same buffer twice.
    OpensslDer(const OpensslDer&) = delete;
    OpensslDer& operator=(const OpensslDer&) = delete;
    ~OpensslDer() { OPENSSL_clear_free(data_, size_); }
    std::span<const unsigned char> bytes() const { return {data_, size_}; }

private:
    unsigned char* data_;
    std::size_t size_;
};

// The key as an OpenSSL key object, with exactly our numbers (d modulo (p - 1)(q - 1)
// included): nothing is recomputed on the way in.
Pkey to_openssl_key(const RsaKey& key) {
    std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(OSSL_PARAM_BLD_new());
    require_encoding_step(build != nullptr, "OSSL_PARAM_BLD_new");
    const std::pair<const char*, const BIGNUM*> numbers[] = {
        {OSSL_PKEY_PARAM_RSA_N, key.modulus.get()},
        {OSSL_PKEY_PARAM_RSA_E, key.public_exponent.get()},
        {OSSL_PKEY_PARAM_RSA_D, key.private_exponent.get()},
        {OSSL_PKEY_PARAM_RSA_FACTOR1, key.prime1.get()},
        {OSSL_PKEY_PARAM_RSA_FACTOR2, key.prime2.get()},
        {OSSL_PKEY_PARAM_RSA_EXPONENT1, key.exponent1.get()},
        {OSSL_PKEY_PARAM_RSA_EXPONENT2, key.exponent2.get()},
        {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, key.coefficient.get()},
    };
    // The builder keeps only pointers to these numbers until OSSL_PARAM_BLD_to_param copies them,
    // so `key` must stay alive and unchanged up to that call.
    for (const auto& [name, number] : numbers) {
        require_encoding_step(OSSL_PARAM_BLD_push_BN(build.get(), name, number),
                              "OSSL_PARAM_BLD_push_BN");
    }
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build.get()));
    require_encoding_step(params != nullptr, "OSSL_PARAM_BLD_to_param");

    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> context(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    require_encoding_step(context != nullptr, "EVP_PKEY_CTX_new_from_name");
    require_encoding_step(EVP_PKEY_fromdata_init(context.get()) == 1, "EVP_PKEY_fromdata_init");
    // Null makes EVP_PKEY_fromdata allocate a new key; the returned Pkey then takes ownership of
    // it.
    EVP_PKEY* raw_key = nullptr;
    require_encoding_step(
        EVP_PKEY_fromdata(context.get(), &raw_key, EVP_PKEY_KEYPAIR, params.get()) == 1,
        "EVP_PKEY_fromdata");
    return Pkey(raw_key);
}

OpensslDer private_key_info_der(EVP_PKEY* key) {
    std::unique_ptr<OSSL_ENCODER_CTX, EncoderCtxFree> encoder(
        OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, "DER", "PrivateKeyInfo", nullptr));
    // OpenSSL can return a context even when no encoder fits the key and format, so the pointer
    // alone proves nothing and the encoders are counted too.
    require_encoding_step(
        encoder != nullptr && OSSL_ENCODER_CTX_get_num_encoders(encoder.get()) > 0,
        "OSSL_ENCODER_CTX_new_for_pkey (PrivateKeyInfo DER)");
    // With a null pointer OSSL_ENCODER_to_data allocates the buffer itself and sets `size` to its
    // length.
    unsigned char* data = nullptr;
    std::size_t size = 0;
    require_encoding_step(OSSL_ENCODER_to_data(encoder.get(), &data, &size) == 1,
                          "OSSL_ENCODER_to_data");
    // The braces build the result directly in the caller's object, which a type without copying
    // needs.
    return {data, size};
}

OpensslDer subject_public_key_info_der(EVP_PKEY* key) {
    unsigned char* data = nullptr;
    // Null asks i2d_PUBKEY to allocate; given a buffer, it would write there and move the pointer
    // past the end. Failure gives zero or a negative size, so the cast below comes after the
    // check.
    int size = i2d_PUBKEY(key, &data);
    require_encoding_step(size > 0, "i2d_PUBKEY");
    return {data, static_cast<std::size_t>(size)};
}

}  // namespace

KeyPairText encode_key_pair(const RsaKey& key) {
    Pkey openssl_key = to_openssl_key(key);
    OpensslDer private_der = private_key_info_der(openssl_key.get());
    OpensslDer public_der = subject_public_key_info_der(openssl_key.get());
    // Both PEM texts are finished before the DER buffers go out of scope and are wiped.
    return KeyPairText{.private_pem = encode_pem(PRIVATE_KEY_PEM_LABEL, private_der.bytes()),
                       .public_pem = encode_pem(PUBLIC_KEY_PEM_LABEL, public_der.bytes())};
}

}  // namespace zav
