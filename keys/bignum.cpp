/*
 * Wraps OpenSSL's allocators so that a null result is caught at once, with `where` naming the
 * caller's line, not one here.
 */
#include "keys/bignum.h"

#include "keys/openssl_error.h"

namespace zav {

Bignum new_secret_bignum(std::source_location where) {
    Bignum number(BN_secure_new());
    require_generation_step(number != nullptr, "BN_secure_new", where);
    return number;
}

BnCtx new_secret_bn_ctx(std::source_location where) {
    BnCtx context(BN_CTX_secure_new());
    require_generation_step(context != nullptr, "BN_CTX_secure_new", where);
    return context;
}

BIGNUM* BnCtxFrame::get(std::source_location where) {
    // The context keeps ownership: never free this number, since BN_CTX_end in the destructor
    // takes it back.
    BIGNUM* number = BN_CTX_get(context_);
    require_generation_step(number != nullptr, "BN_CTX_get", where);
    return number;
}

}  // namespace zav
