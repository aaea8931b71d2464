/*
 * Builds one localStorage statement in which key and body both pass through the same escaper. The
 * escaper walks the text byte by byte and copies other UTF-8 bytes unchanged.
 */
#include "keys/pubkey_script.h"

#include <cstdio>

#include "keys/script_bridge.h"

namespace zav {
namespace {

constexpr std::string_view LINE_SEPARATOR = "\xE2\x80\xA8";       // U+2028
constexpr std::string_view PARAGRAPH_SEPARATOR = "\xE2\x80\xA9";  // U+2029

}  // namespace

std::string javascript_string_literal(std::string_view text) {
    std::string literal = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, a UTF-8 byte such as 0xE2 would be negative and pass for a control
        // character below 0x20.
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            literal += '\\';
            literal += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            // Backslash, "u", four hex digits and the NUL: 7 bytes.
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            literal += escape;
        } else if (text.substr(i).starts_with(LINE_SEPARATOR)) {
            literal += "\\u2028";
            // The loop's own increment takes the last of the three bytes.
            i += LINE_SEPARATOR.size() - 1;
        } else if (text.substr(i).starts_with(PARAGRAPH_SEPARATOR)) {
            literal += "\\u2029";
            i += PARAGRAPH_SEPARATOR.size() - 1;
        } else {
            literal += static_cast<char>(byte);
        }
    }
    literal += '"';
    return literal;
}

std::string pubkey_storage_script(std::string_view body) {
    return "window.localStorage.setItem(" + javascript_string_literal(PUBKEY_STORAGE_KEY) + ", " +
           javascript_string_literal(body) + ");";
}

}  // namespace zav
