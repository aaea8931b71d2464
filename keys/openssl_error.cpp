/*
 * Turns a failed OpenSSL call into a fatal error. The two public checks differ only in the
 * expectation they hand to one shared helper, which empties the error queue into the diagnostic.
 */
#include "keys/openssl_error.h"

#include <openssl/err.h>

#include "common/fatal.h"

namespace zav {
namespace {

void require_openssl_step(int ok, std::string_view expectation, std::string_view operation,
                          std::source_location where) {
    if (ok) return;
    std::string diagnostic(operation);
    diagnostic += " failed: ";
    diagnostic += take_openssl_errors();
    fatal_error(expectation, diagnostic, where);
}

}  // namespace

std::string take_openssl_errors() {
    std::string text;
    // ERR_get_error removes the oldest entry and returns 0 once the queue is empty, so errors read
    // oldest first and none is left to blur a later report.
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text.empty() ? "no OpenSSL error queued" : text;
}

void require_generation_step(int ok, std::string_view operation, std::source_location where) {
    require_openssl_step(ok, "failed to generate a key", operation, where);
}

void require_encoding_step(int ok, std::string_view operation, std::source_location where) {
    require_openssl_step(ok, "failed to encode the key pair", operation, where);
}

}  // namespace zav
