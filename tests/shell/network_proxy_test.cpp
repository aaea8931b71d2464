#include "shell/network_proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/gobject_ref.h"

namespace zav {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The system's answers for the issuer's URL, in the resolver's order, become the one proxy
// WebKit is given for it (or none): a user behind a company proxy still reaches the issuer.
TEST(IssuerProxyChoice, TakesTheFirstAnswerThatIsDirectOrAProxyWebKitCanUse) {
    const struct {
        const char* name;
        std::vector<std::string> answers;
        std::optional<std::string> chosen;
    } cases[] = {
        {"a proxy", {"http://proxy.example:3128"}, "http://proxy.example:3128"},
        {"a proxy with a user and password",
         {"http://ann:secret@proxy.example:3128"},
         "http://ann:secret@proxy.example:3128"},
        {"direct", {"direct://"}, std::nullopt},
        {"several: a proxy first", {"socks5://proxy.example:1080", "direct://"}, "socks5://proxy.example:1080"},
        {"several: direct first", {"direct://", "http://proxy.example:3128"}, std::nullopt},
        {"several: an unusable kind passed over",
         {"ftp://proxy.example:21", "https://proxy.example:3129"},
         "https://proxy.example:3129"},
        {"SOCKS of any version", {"socks://proxy.example:1080"}, "socks://proxy.example:1080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IssuerProxy proxy = choose_issuer_proxy(c.answers, nullptr);
        EXPECT_EQ(proxy.uri, c.chosen);
        EXPECT_EQ(proxy.problem, std::nullopt);
    }
}

// Where the system's answer cannot be used, the issuer is reached directly and the reason
// is said, naming no proxy address (which may hold a password).
TEST(IssuerProxyChoice, GoesDirectAndSaysWhyWhenTheAnswerCannotBeUsed) {
    GError* failure = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the PAC script threw");
    const struct {
        const char* name;
        std::vector<std::string> answers;
        const GError* error;
        const char* said;
    } cases[] = {
        {"a resolver error", {}, failure, "could not be looked up: the PAC script threw"},
        {"no answer at all", {}, nullptr, "named no way to reach it"},
        {"only kinds it cannot use",
         {"ftp://ann:secret@proxy.example:21", "gopher://proxy.example"},
         nullptr,
         "kinds it cannot use (ftp, gopher)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IssuerProxy proxy = choose_issuer_proxy(c.answers, c.error);
        EXPECT_EQ(proxy.uri, std::nullopt);
        ASSERT_TRUE(proxy.problem.has_value());
        EXPECT_THAT(*proxy.problem, HasSubstr(c.said));
        EXPECT_THAT(*proxy.problem, Not(HasSubstr("secret")));
    }
    g_error_free(failure);
}

// The lookup asks the resolver it is given for the issuer's URL: a resolver that names a
// proxy for the issuer and keeps loopback direct gives both answers.
TEST(IssuerProxyLookup, AsksTheResolverForTheIssuersUrl) {
    const char* ignored[] = {"127.0.0.0/8", nullptr};
    auto resolver = GObjectRef<GProxyResolver>::adopt(
        g_simple_proxy_resolver_new("http://proxy.example:3128", const_cast<gchar**>(ignored)));

    EXPECT_EQ(look_up_issuer_proxy(resolver.get(), "https://issuer.example.com").uri, "http://proxy.example:3128");
    const IssuerProxy loopback = look_up_issuer_proxy(resolver.get(), "http://127.0.0.1:47110");
    EXPECT_EQ(loopback.uri, std::nullopt);
    EXPECT_EQ(loopback.problem, std::nullopt);
}

}  // namespace
}  // namespace zav
