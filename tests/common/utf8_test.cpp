#include "common/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zav {
namespace {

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
