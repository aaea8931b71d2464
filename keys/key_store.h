// The key pair store: a fresh RSA key pair kept as two PEM files in ~/.zav.
#pragma once

#include <string>
#include <string_view>

namespace zav {

inline constexpr std::string_view KEY_DIRECTORY_NAME = ".zav";
inline constexpr std::string_view PRIVATE_KEY_FILE_NAME = "user_private.pem";
inline constexpr std::string_view PUBLIC_KEY_FILE_NAME = "user_public.pem";
inline constexpr int RSA_MODULUS_BITS = 1024;
inline constexpr int RSA_PRIME_COUNT = 2;
inline constexpr unsigned long RSA_PUBLIC_EXPONENT = 65537;
inline constexpr int PEM_LINE_LENGTH = 64;

// The home directory with ".zav" appended. Fatal when there is no home directory.
std::string key_directory_path();

// Makes sure the key directory exists, generates a new key pair and replaces both key
// files with it, as a pair (see replace_key_files). Every failure is fatal and leaves
// the previous pair whole.
void generate_key_pair_files();

// The base64 body of "user_public.pem" as one line. Fatal when the file is missing,
// unreadable or not UTF-8.
std::string read_public_key_body();

}  // namespace zav
