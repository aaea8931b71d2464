// Turning the public key file's text into its one-line body.
#include "keys/public_key_reader.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

TEST(PublicKeyBodyFromText, KeepsTheLinesThatDoNotStartWithADash) {
    const struct {
        const char* name;
        std::string text;
        std::string body;
    } cases[] = {
        {"CR LF line ends", "-----BEGIN PUBLIC KEY-----\r\nAAAA\r\nBBBB\r\nCC==\r\n-----END PUBLIC KEY-----\r\n",
         "AAAABBBBCC=="},
        {"LF line ends", "-----BEGIN PUBLIC KEY-----\nAAAA\nBBBB\nCC==\n-----END PUBLIC KEY-----\n",
         "AAAABBBBCC=="},
        {"no final line end", "-----BEGIN PUBLIC KEY-----\r\nAAAA\r\n-----END PUBLIC KEY-----", "AAAA"},
        {"last body line without line end", "AAAA\nBBBB", "AAAABBBB"},
        {"dash lines anywhere", "-x\nAAAA\n--\nBBBB\n-\nCCCC\n-----END-----\n", "AAAABBBBCCCC"},
        {"a leading space is kept", "-----BEGIN-----\n AAAA\n\tBBBB\n", " AAAA\tBBBB"},
        {"a dash after a space is content", "AAAA\n -dash\n", "AAAA -dash"},
        {"empty lines add nothing", "\n\r\nAAAA\n\n", "AAAA"},
        {"only one trailing CR removed", "AAAA\r\r\nBB\rBB\r\n", "AAAA\rBB\rBB"},
        {"a lone CR is not a line end", "AAAA\rBBBB", "AAAA\rBBBB"},
        {"non-ASCII text passes unchanged", "-----BEGIN-----\nk\xC3\xA9y\n", "k\xC3\xA9y"},
        {"empty file", "", ""},
        {"only dash lines", "-----BEGIN PUBLIC KEY-----\r\n-----END PUBLIC KEY-----\r\n", ""},
    };
    for (const auto& [name, text, body] : cases) {
        EXPECT_EQ(public_key_body_from_text(text), body) << name;
    }
}

}  // namespace
}  // namespace zav
