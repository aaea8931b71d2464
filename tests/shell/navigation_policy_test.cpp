#include "shell/navigation_policy.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

constexpr const char* OWN_ORIGIN = "http://127.3.6.9:3001";

TEST(NavigationPolicy, AllowsOnlyOurOwnOriginAndTheInitialBlankPage) {
    struct Case {
        const char* uri;
        bool allowed;
    };
    const Case cases[] = {
        {"http://127.3.6.9:3001", true},
        {"http://127.3.6.9:3001/", true},
        {"http://127.3.6.9:3001/signin", true},
        {"http://127.3.6.9:3001/?next=http://elsewhere/#top", true},
        {"HTTP://127.3.6.9:3001/", true},  // the scheme is case-insensitive
        {"about:blank", true},
        // other origins
        {"https://127.3.6.9:3001/", false},
        {"http://127.3.6.9:3002/", false},
        {"http://127.3.6.9:30011/", false},
        {"http://127.3.6.9/", false},
        {"http://127.0.0.1:3001/", false},
        {"http://127.3.6.9:3001.evil.example/", false},
        {"http://127.3.6.9:3001@evil.example/", false},
        {"http://user@127.3.6.9:3001/", false},  // same host, but user information
        {"http://evil.example/http://127.3.6.9:3001/", false},
        // other kinds of address
        {"file:///etc/passwd", false},
        {"data:text/html,<script>webkit.messageHandlers.zav.postMessage('genkey')</script>", false},
        {"blob:http://127.3.6.9:3001/5f6c3b8e-0d1c-4f57-9c1b-2a8c2f0d7e11", false},
        {"javascript:alert(1)", false},
        {"about:srcdoc", false},
        {"about:blank?x", false},
        {"", false},
        {"not a uri", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_navigation_allowed(c.uri, OWN_ORIGIN), c.allowed) << (c.uri ? c.uri : "(null)");
    }
}

TEST(NavigationPolicy, FollowsTheServersPort) {
    EXPECT_TRUE(is_navigation_allowed("http://127.3.6.9:8/x", "http://127.3.6.9:8"));
    EXPECT_FALSE(is_navigation_allowed("http://127.3.6.9:3001/", "http://127.3.6.9:8"));
}

}  // namespace
}  // namespace zav
