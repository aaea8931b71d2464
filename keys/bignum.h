// Owning handles for OpenSSL big numbers.
//
// Every number handled here may be secret (a prime candidate, a factor, the private
// exponent), so each one is allocated from OpenSSL's secure allocator and wiped with
// BN_clear_free when released.
#pragma once

#include <openssl/bn.h>

#include <memory>
#include <source_location>

namespace zav {

struct BignumClearFree {
    void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumClearFree>;

struct BnCtxFree {
    void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;

struct MontCtxFree {
    void operator()(BN_MONT_CTX* context) const { BN_MONT_CTX_free(context); }
};
using MontCtx = std::unique_ptr<BN_MONT_CTX, MontCtxFree>;

// A new zero number for secret values. Fatal ("failed to generate a key ...") when
// OpenSSL cannot allocate it; so are the two below.
Bignum new_secret_bignum(std::source_location where = std::source_location::current());

// A fresh BN_CTX whose temporaries are secure numbers.
BnCtx new_secret_bn_ctx(std::source_location where = std::source_location::current());

// Borrows temporaries from a BN_CTX for the lifetime of one scope.
class BnCtxFrame {
public:
    explicit BnCtxFrame(BN_CTX* context) : context_(context) { BN_CTX_start(context_); }
    BnCtxFrame(const BnCtxFrame&) = delete;
    BnCtxFrame& operator=(const BnCtxFrame&) = delete;
    ~BnCtxFrame() { BN_CTX_end(context_); }

    // A temporary number, valid until the frame ends. Fatal when OpenSSL runs out of memory.
    BIGNUM* get(std::source_location where = std::source_location::current());

private:
    BN_CTX* context_;
};

}  // namespace zav
