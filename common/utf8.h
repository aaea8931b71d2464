// UTF-8 validity, for text that comes from files and from the page.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace zav {

// The byte offset of the first sequence that is not well-formed UTF-8 (overlong forms,
// surrogates and code points above U+10FFFF included), or nothing when all of `text`
// is valid. NUL is a valid character.
std::optional<std::size_t> first_invalid_utf8_offset(std::string_view text);

inline bool is_valid_utf8(std::string_view text) { return !first_invalid_utf8_offset(text).has_value(); }

}  // namespace zav
