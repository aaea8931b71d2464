// Text of a JavaScript value, as a posted script message is read.
#pragma once

#include <jsc/jsc.h>

#include <optional>
#include <string>

namespace zav {

// JavaScript's string conversion of `value` as UTF-8 (a string unchanged, numbers in
// decimal, null and undefined as words, arrays joined with commas, objects through
// toString), or nothing when the conversion throws or does not give valid UTF-8.
std::optional<std::string> javascript_value_to_text(JSCValue* value);

}  // namespace zav
