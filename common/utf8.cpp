#include "common/utf8.h"

#include <openssl/asn1.h>

#include <algorithm>

namespace zav {

std::optional<std::size_t> first_invalid_utf8_offset(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        // UTF8_getc looks at no more than the four bytes of one sequence.
        const std::size_t available = std::min<std::size_t>(text.size() - offset, 4);
        unsigned long code_point = 0;
        const int length = UTF8_getc(reinterpret_cast<const unsigned char*>(text.data()) + offset,
                                     static_cast<int>(available), &code_point);
        if (length <= 0) return offset;
        offset += static_cast<std::size_t>(length);
    }
    return std::nullopt;
}

}  // namespace zav
