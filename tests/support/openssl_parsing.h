// Reading the key files back with OpenSSL's own parsers.
#pragma once

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>
#include <vector>

#include "keys/bignum.h"

namespace zav::testing_support {

// Turns PEM and base64 text into OpenSSL keys, their numbers and raw DER bytes, so that tests can
// compare them. The parsed keys own their EVP_PKEY through the deleter here, and key_number reads
// single parameters out of them. The DER path runs through crlf_lines, which also checks the line
// ends, and then base64_decode. Bad line ends or base64 are recorded as test failures without
// ending the test at that point.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

inline Pkey parse_private_key_pem(const std::string& pem) {
    // The BIO reads straight from the string's buffer without copying it, so the string has to
    // outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  &BIO_free);
    return Pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

inline Pkey parse_public_key_pem(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  &BIO_free);
    // Null when the text holds no public key that OpenSSL can parse, so callers check before use.
    return Pkey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

inline Bignum key_number(const EVP_PKEY* key, const char* name) {
    // Starting from null makes OpenSSL allocate the number, which then has to be freed by its
    // receiver.
    BIGNUM* number = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &number), 1) << name;
    return Bignum(number);
}

// The lines of `text` without their line ends; every line must end in CR LF.
inline std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "text does not end in CR LF: " << text.substr(start);
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    // The split used up each CR LF pair, so what is found here is a lone CR or LF.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line end in: " << line;
    }
    return lines;
}

inline std::vector<unsigned char> base64_decode(const std::string& base64) {
    std::vector<unsigned char> bytes(base64.size() / 4 * 3 + 3);
    const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                        static_cast<int>(base64.size()));
    EXPECT_GE(decoded, 0) << "not base64: " << base64;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t size = decoded < 0 ? 0 : static_cast<std::size_t>(decoded);
    // For example, the 8 characters "TWFuTQ==" decode to 6 bytes, and taking off 2 leaves the 4
    // real ones.
    if (base64.ends_with("=="))
        size -= 2;
    else if (base64.ends_with("="))
        size -= 1;
    bytes.resize(size);
    return bytes;
}

// The DER inside a PEM text: the base64 of every line between BEGIN and END.
inline std::vector<unsigned char> pem_der(const std::string& pem) {
    std::string base64;
    for (const std::string& line : crlf_lines(pem)) {
        // Lines are joined before decoding because padding may stand only at the end of the whole
        // text.
        if (!line.starts_with("-----")) base64 += line;
    }
    return base64_decode(base64);
}

}  // namespace zav::testing_support
