// The key pair's fixed names, sizes and PEM form, for every part of the store.
#pragma once

#include <string_view>

namespace zav {

inline constexpr std::string_view KEY_DIRECTORY_NAME = ".zav";
inline constexpr std::string_view PRIVATE_KEY_FILE_NAME = "user_private.pem";
inline constexpr std::string_view PUBLIC_KEY_FILE_NAME = "user_public.pem";
inline constexpr int RSA_MODULUS_BITS = 1024;
inline constexpr int RSA_PRIME_COUNT = 2;
inline constexpr unsigned long RSA_PUBLIC_EXPONENT = 65537;
inline constexpr int PEM_LINE_LENGTH = 64;
inline constexpr std::string_view PRIVATE_KEY_PEM_LABEL = "PRIVATE KEY";
inline constexpr std::string_view PUBLIC_KEY_PEM_LABEL = "PUBLIC KEY";

}  // namespace zav
