// The JavaScript text the bridge reads and writes, in a JavaScriptCore context of its
// own: the text of a posted value, string literals, and the script that stores the key.
#include "bridge/javascript_text.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <optional>
#include <string>
#include <string_view>

#include "bridge/script_bridge.h"

namespace zav {
namespace {

// A JavaScriptCore context of its own, with no web view around it.
class JavaScriptTest : public ::testing::Test {
protected:
    void SetUp() override { context_ = jsc_context_new(); }
    void TearDown() override { g_object_unref(context_); }

    // The value of `source`, owned by the caller.
    JSCValue* evaluate(std::string_view source) {
        return jsc_context_evaluate(context_, source.data(), static_cast<gssize>(source.size()));
    }

    std::optional<std::string> text_of(std::string_view source) {
        JSCValue* value = evaluate(source);
        std::optional<std::string> text = javascript_value_to_text(value);
        g_object_unref(value);
        return text;
    }

    JSCContext* context_ = nullptr;
};

TEST_F(JavaScriptTest, PostedValuesBecomeTheirJavaScriptStringConversion) {
    const struct {
        const char* posted;
        std::optional<std::string> text;
    } cases[] = {
        {"'genkey'", "genkey"},
        {"['genkey']", "genkey"},
        {"'GENKEY'", "GENKEY"},
        {"' genkey'", " genkey"},
        {"'genkey\\n'", "genkey\n"},
        {"'genkey\\u0000'", std::string("genkey\0", 7)},
        {"1", "1"},
        {"null", "null"},
        {"undefined", "undefined"},
        {"''", ""},
        {"['gen', 'key']", "gen,key"},
        {"'cl\\u00e9'", "cl\xC3\xA9"},
        {"({toString() { throw new Error('no text'); }})", std::nullopt},
    };
    for (const auto& [posted, text] : cases) {
        EXPECT_EQ(text_of(posted), text) << posted;
    }
    // Only the exact six bytes act; every other text above is dropped.
    EXPECT_EQ(*text_of("['genkey']"), GENKEY_MESSAGE);
}

TEST_F(JavaScriptTest, AThrowingConversionDoesNotSpoilTheNextOne) {
    EXPECT_EQ(text_of("({toString() { throw 1; }})"), std::nullopt);
    EXPECT_EQ(text_of("'genkey'"), "genkey");
}

TEST_F(JavaScriptTest, StringLiteralEvaluatesBackToTheSameText) {
    const std::string texts[] = {
        "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQC+/=",
        "it's a \"quote\"",
        "back`tick ${globalThis.injected = 1}",
        "back\\slash \\u0041",
        "line\nbreak\rreturn\ttab",
        std::string("nul\0inside", 10),
        "\x7F delete",
        "separators \xE2\x80\xA8 and \xE2\x80\xA9",
        "\xC3\xA9 \xF0\x9F\x94\x91",
        "</script><script>",
    };
    for (const std::string& text : texts) {
        const std::string literal = javascript_string_literal(text);
        JSCValue* value = evaluate(literal);
        ASSERT_TRUE(jsc_value_is_string(value)) << literal;
        GBytes* bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        EXPECT_EQ(std::string(data, size), text) << literal;
        g_bytes_unref(bytes);
        g_object_unref(value);
    }
    JSCValue* injected = evaluate("globalThis.injected");
    EXPECT_TRUE(jsc_value_is_undefined(injected)) << "text inside the literal ran as code";
    g_object_unref(injected);
}

TEST_F(JavaScriptTest, StorageScriptStoresTheBodyUnderPubkeyAndRunsNothingElse) {
    g_object_unref(evaluate(
        "var window = { localStorage: { calls: [], setItem(key, value) { this.calls.push([key, value]); } } };"));
    const std::string body = "MIGf`); globalThis.injected = true; (`\"'\\";

    g_object_unref(evaluate(pubkey_storage_script(body)));

    EXPECT_EQ(text_of("window.localStorage.calls.length"), "1");
    EXPECT_EQ(text_of("window.localStorage.calls[0][0]"), "pubkey");
    EXPECT_EQ(text_of("window.localStorage.calls[0][1]"), body);
    EXPECT_EQ(text_of("typeof globalThis.injected"), "undefined");
}

}  // namespace
}  // namespace zav
