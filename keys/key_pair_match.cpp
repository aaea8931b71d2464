#include "keys/key_pair_match.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <climits>
#include <memory>

namespace zav {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Declines a passphrase, where OpenSSL's default would ask for one on the terminal.
int no_passphrase(char* /*buffer*/, int /*size*/, int /*writing*/, void* /*data*/) { return 0; }

Bio memory_bio(std::string_view text) {
    if (text.size() > INT_MAX) return {nullptr, &BIO_free};
    return {BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free};
}

}  // namespace

bool is_key_pair(std::string_view private_pem, std::string_view public_pem) {
    const Bio private_bio = memory_bio(private_pem);
    const Bio public_bio = memory_bio(public_pem);
    bool pair = false;
    if (private_bio && public_bio) {
        const Pkey private_key(
            PEM_read_bio_PrivateKey(private_bio.get(), nullptr, no_passphrase, nullptr));
        const Pkey public_key(
            PEM_read_bio_PUBKEY(public_bio.get(), nullptr, no_passphrase, nullptr));
        pair = private_key && public_key && EVP_PKEY_eq(private_key.get(), public_key.get()) == 1;
    }
    // A text that did not parse leaves its errors queued; they are no one's concern.
    ERR_clear_error();
    return pair;
}

}  // namespace zav
