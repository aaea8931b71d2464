#include "bridge/javascript_text.h"

#include <cstdio>

#include "common/fatal.h"
#include "common/utf8.h"

namespace zav {
namespace {

constexpr std::string_view LINE_SEPARATOR = "\xE2\x80\xA8";       // U+2028
constexpr std::string_view PARAGRAPH_SEPARATOR = "\xE2\x80\xA9";  // U+2029

}  // namespace

std::optional<std::string> javascript_value_to_text(JSCValue* value) {
    JSCContext* context =
        require_present(jsc_value_get_context(value), "the JavaScript context of a posted value");
    // An exception left over from earlier must not be taken for one of this conversion.
    jsc_context_clear_exception(context);
    // As bytes, so that a NUL inside the string is kept rather than ending it early.
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (jsc_context_get_exception(context) != nullptr) {
        jsc_context_clear_exception(context);
        if (bytes != nullptr) g_bytes_unref(bytes);
        return std::nullopt;
    }
    if (bytes == nullptr) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data == nullptr ? "" : std::string(data, size));
    g_bytes_unref(bytes);
    // JavaScriptCore converts strictly (an unpaired surrogate gives empty text, which no
    // message matches); the check keeps invalid bytes out whatever the engine does.
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::string javascript_string_literal(std::string_view text) {
    std::string literal = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            literal += '\\';
            literal += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            literal += escape;
        } else if (text.substr(i).starts_with(LINE_SEPARATOR)) {
            literal += "\\u2028";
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

}  // namespace zav
