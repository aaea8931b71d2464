// PEM layout for every length of DER, and UTF-8 validity.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "keys/pem.h"
#include "keys/utf8.h"
#include "tests/support/openssl_parsing.h"

namespace zav {
namespace {

using testing_support::base64_decode;
using testing_support::crlf_lines;

TEST(EncodePem, CutsBase64IntoCrLfLinesOf64AroundTheLabel) {
    // 48 bytes fill one line exactly; the lengths around it and the two key sizes matter.
    for (std::size_t size : {1u, 2u, 3u, 47u, 48u, 49u, 96u, 97u, 162u, 634u}) {
        SCOPED_TRACE(::testing::Message() << size << " DER bytes");
        std::vector<unsigned char> der(size);
        std::iota(der.begin(), der.end(), static_cast<unsigned char>(size));

        const SecretText pem = encode_pem("TEST LABEL", der);
        const std::vector<std::string> lines = crlf_lines(std::string(as_string_view(pem)));

        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.front(), "-----BEGIN TEST LABEL-----");
        EXPECT_EQ(lines.back(), "-----END TEST LABEL-----");
        EXPECT_EQ(lines.size() - 2, (size + 47) / 48) << "body line count";
        std::string base64;
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
            if (i + 2 < lines.size()) {
                EXPECT_EQ(lines[i].size(), 64u) << "line " << i;
            }
            base64 += lines[i];
        }
        EXPECT_GE(lines[lines.size() - 2].size(), 1u);
        EXPECT_LE(lines[lines.size() - 2].size(), 64u);
        EXPECT_EQ(base64.size() % 4, 0u) << "padded with =";
        EXPECT_EQ(base64_decode(base64), der);
    }
}

TEST(Utf8Validity, FindsTheFirstIllFormedSequence) {
    const struct {
        const char* name;
        std::string text;
        std::optional<std::size_t> invalid_at;
    } cases[] = {
        {"empty", "", std::nullopt},
        {"ASCII", "genkey", std::nullopt},
        {"NUL is a character", std::string("a\0b", 3), std::nullopt},
        {"two, three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91", std::nullopt},
        {"largest code point U+10FFFF", "\xF4\x8F\xBF\xBF", std::nullopt},
        {"lone continuation byte", "ab\x80", 2},
        {"lead byte without continuation", "a\xC3(", 1},
        {"truncated at the end", "abc\xE2\x82", 3},
        {"overlong slash", "\xC0\xAF", 0},
        {"overlong three-byte form", "x\xE0\x80\xAF", 1},
        {"UTF-16 surrogate", "\xED\xA0\x80", 0},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"five-byte form", "\xF8\x88\x80\x80\x80", 0},
        {"byte FF", "ok\xFF", 2},
    };
    for (const auto& [name, text, invalid_at] : cases) {
        EXPECT_EQ(first_invalid_utf8_offset(text), invalid_at) << name;
    }
}

}  // namespace
}  // namespace zav
