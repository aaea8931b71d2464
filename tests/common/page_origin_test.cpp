// The origin check the bridge trusts a page by and the navigation policy lets a page in by.
#include "common/page_origin.h"

#include <gtest/gtest.h>

#include <string_view>

namespace zav {
namespace {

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

}  // namespace
}  // namespace zav
