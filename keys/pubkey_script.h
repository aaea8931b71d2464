// The script that hands the public key body to the page.
#pragma once

#include <string>
#include <string_view>

namespace zav {

// A double-quoted JavaScript string literal whose value is `text` (UTF-8): quotes,
// backslashes, control characters and the two line separators U+2028 and U+2029 are
// escaped, so no text can end the literal early.
std::string javascript_string_literal(std::string_view text);

// window.localStorage.setItem("pubkey", "<body>"); with the body as escaped data.
std::string pubkey_storage_script(std::string_view body);

}  // namespace zav
