// PEM text: base64 of DER between BEGIN and END lines, every line ended by CR LF.
#pragma once

#include <span>
#include <string_view>

#include "keys/secret_buffer.h"

namespace zav {

// "-----BEGIN <label>-----", the base64 of `der` in lines of PEM_LINE_LENGTH characters
// (the last one 1 to 64), "-----END <label>-----"; CR LF after each line.
SecretText encode_pem(std::string_view label, std::span<const unsigned char> der);

}  // namespace zav
