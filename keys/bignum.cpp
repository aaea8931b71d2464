#include "keys/bignum.h"

#include <openssl/err.h>

#include "common/fatal.h"

namespace zav {

std::string take_openssl_errors() {
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text.empty() ? "no OpenSSL error queued" : text;
}

void require_key_generation_step(int ok, std::string_view operation, std::source_location where) {
    if (ok) return;
    std::string diagnostic(operation);
    diagnostic += " failed: ";
    diagnostic += take_openssl_errors();
    fatal_error("failed to generate a key", diagnostic, where);
}

Bignum new_secret_bignum(std::source_location where) {
    Bignum number(BN_secure_new());
    require_key_generation_step(number != nullptr, "BN_secure_new", where);
    return number;
}

BnCtx new_secret_bn_ctx(std::source_location where) {
    BnCtx context(BN_CTX_secure_new());
    require_key_generation_step(context != nullptr, "BN_CTX_secure_new", where);
    return context;
}

BIGNUM* BnCtxFrame::get(std::source_location where) {
    BIGNUM* number = BN_CTX_get(context_);
    require_key_generation_step(number != nullptr, "BN_CTX_get", where);
    return number;
}

}  // namespace zav
