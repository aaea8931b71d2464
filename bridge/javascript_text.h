// JavaScript text both ways: a posted value read as text, and text written as a literal.
#pragma once

#include <jsc/jsc.h>

#include <optional>
#include <string>
#include <string_view>

namespace zav {

// JavaScript's string conversion of `value` as UTF-8 (a string unchanged, numbers in
// decimal, null and undefined as words, arrays joined with commas, objects through
// toString), or nothing when the conversion throws or does not give valid UTF-8.
std::optional<std::string> javascript_value_to_text(JSCValue* value);

// A double-quoted JavaScript string literal whose value is `text` (UTF-8): quotes,
// backslashes, control characters and the two line separators U+2028 and U+2029 are
// escaped, so no text can end the literal early.
std::string javascript_string_literal(std::string_view text);

}  // namespace zav
