#include "keys/pem.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "keys/key_format.h"

namespace zav {
namespace {

constexpr std::string_view LINE_END = "\r\n";
// Three DER bytes become four base64 characters; a full line takes 48 bytes.
constexpr std::size_t BYTES_PER_LINE = std::size_t{PEM_LINE_LENGTH} / 4 * 3;

void append(char*& out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
}

}  // namespace

SecretText encode_pem(std::string_view label, std::span<const unsigned char> der) {
    const std::string begin = "-----BEGIN " + std::string(label) + "-----";
    const std::string end = "-----END " + std::string(label) + "-----";
    const std::size_t line_count = (der.size() + BYTES_PER_LINE - 1) / BYTES_PER_LINE;
    const std::size_t base64_length = (der.size() + 2) / 3 * 4;
    // The size is exact, so the secret text is never copied into a larger buffer. The NUL
    // that EVP_EncodeBlock puts after each line lands where that line's CR goes.
    const std::size_t size =
        begin.size() + base64_length + end.size() + ((line_count + 2) * LINE_END.size());
    SecretText text(size);

    char* out = text.data();
    append(out, begin);
    append(out, LINE_END);
    for (std::size_t offset = 0; offset < der.size(); offset += BYTES_PER_LINE) {
        const std::size_t chunk = std::min(BYTES_PER_LINE, der.size() - offset);
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out),
                                            der.data() + offset, static_cast<int>(chunk));
        out += written;
        append(out, LINE_END);
    }
    append(out, end);
    append(out, LINE_END);
    return text;
}

}  // namespace zav
