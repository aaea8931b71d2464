// The bridge's pieces that need no web view: the origin check, the text of a posted
// value, the storing script and the lines on standard output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>

#include "common/page_origin.h"
#include "keys/bridge/javascript_text.h"
#include "keys/bridge/script_bridge.h"
#include "keys/bridge/stdout_line.h"
#include "tests/support/fatal_capture.h"

namespace zav {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

TEST(UriIsOnOrigin, AcceptsOnlyTheProgramsOwnSchemeHostAndPort) {
    constexpr std::string_view origin = "http://127.3.6.9:3001";
    const struct {
        const char* uri;
        bool trusted;
    } cases[] = {
        {"http://127.3.6.9:3001", true},
        {"http://127.3.6.9:3001/", true},
        {"http://127.3.6.9:3001/signin", true},
        {"http://127.3.6.9:3001?x=1", true},
        {"http://127.3.6.9:3001#top", true},
        {"http://127.3.6.9:30011/", false},
        {"http://127.3.6.9:300/", false},
        {"http://127.3.6.9:3001@evil.example/", false},
        {"http://127.3.6.9:3001.evil.example/", false},
        {"http://127.3.6.9/", false},
        {"https://127.3.6.9:3001/", false},
        {"http://127.0.0.1:3001/", false},
        {"http://evil.example/http://127.3.6.9:3001/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& [uri, trusted] : cases) {
        EXPECT_EQ(uri_is_on_origin(uri, origin), trusted) << uri;
    }
    EXPECT_FALSE(uri_is_on_origin("http://127.3.6.9:3001/", "")) << "an empty origin trusts nothing";
}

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

// Points standard output at the write end of a pipe for one test.
class StdoutPipe {
public:
    StdoutPipe() {
        std::fflush(stdout);
        EXPECT_EQ(::pipe(ends_), 0);
        saved_stdout_ = ::dup(STDOUT_FILENO);
        EXPECT_GE(::dup2(ends_[1], STDOUT_FILENO), 0);
        ::close(ends_[1]);
    }
    ~StdoutPipe() {
        ::dup2(saved_stdout_, STDOUT_FILENO);
        ::close(saved_stdout_);
        if (ends_[0] >= 0) ::close(ends_[0]);
    }

    std::string take_output() {
        ::dup2(saved_stdout_, STDOUT_FILENO);  // closes the pipe's last write end
        std::string output;
        char buffer[512];
        ssize_t count;
        while ((count = ::read(ends_[0], buffer, sizeof buffer)) > 0) output.append(buffer, count);
        return output;
    }

    void close_reading_end() { ::close(std::exchange(ends_[0], -1)); }

private:
    int ends_[2] = {-1, -1};
    int saved_stdout_ = -1;
};

TEST(PrintStdoutLine, WritesEachLineWithItsLineFeed) {
    StdoutPipe pipe;
    print_stdout_line("MIGfMA0G");
    print_stdout_line(SCRIPT_DONE_LINE);
    EXPECT_EQ(pipe.take_output(), "MIGfMA0G\nResponsed\n");
}

TEST(PrintStdoutLine, ClosedStandardOutputDropsTheLineSilently) {
    std::fflush(stdout);
    const int saved_stdout = ::dup(STDOUT_FILENO);
    // Capture first: its file must not take over the freed descriptor 1.
    ::testing::internal::CaptureStderr();
    ::close(STDOUT_FILENO);
    print_stdout_line("dropped");
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    ::dup2(saved_stdout, STDOUT_FILENO);
    ::close(saved_stdout);
    EXPECT_EQ(diagnostics, "");
}

TEST(PrintStdoutLine, BrokenPipeIsFatal) {
    // As in the program itself, a write to a closed pipe fails instead of killing the process.
    const auto saved_handler = std::signal(SIGPIPE, SIG_IGN);
    std::string diagnostic;
    {
        StdoutPipe pipe;
        pipe.close_reading_end();
        diagnostic = testing_support::fatal_diagnostic_of([] { print_stdout_line("MIGf"); });
    }
    std::signal(SIGPIPE, saved_handler);
    EXPECT_THAT(diagnostic, AllOf(HasSubstr(": failed printing to stdout: "), HasSubstr("EPIPE")));
}

}  // namespace
}  // namespace zav
