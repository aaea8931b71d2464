// The origin check the bridge trusts a page by and the navigation policy lets a page in by.
#include "common/page_origin.h"

#include <gtest/gtest.h>

#include <string_view>

namespace zav {
namespace {

TEST(UriIsOnOrigin, AcceptsOnlyTheOriginsOwnSchemeHostAndPort) {
    // The check is told its origin (the program tells it PAGE_ORIGIN): any one will do here.
    constexpr std::string_view origin = "http://127.0.0.5:4321";
    const struct {
        const char* uri;
        bool trusted;
    } cases[] = {
        {"http://127.0.0.5:4321", true},
        {"http://127.0.0.5:4321/", true},
        {"http://127.0.0.5:4321/signin", true},
        {"http://127.0.0.5:4321?x=1", true},
        {"http://127.0.0.5:4321#top", true},
        {"http://127.0.0.5:43211/", false},
        {"http://127.0.0.5:432/", false},
        {"http://127.0.0.5:4321@evil.example/", false},
        {"http://127.0.0.5:4321.evil.example/", false},
        {"http://127.0.0.5/", false},
        {"https://127.0.0.5:4321/", false},
        {"http://127.0.0.1:4321/", false},
        {"http://evil.example/http://127.0.0.5:4321/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& [uri, trusted] : cases) {
        EXPECT_EQ(uri_is_on_origin(uri, origin), trusted) << uri;
    }
    EXPECT_FALSE(uri_is_on_origin("http://127.0.0.5:4321/", "")) << "an empty origin trusts nothing";
}

}  // namespace
}  // namespace zav
