// PEM layout for every length of DER.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "keys/pem.h"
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

}  // namespace
}  // namespace zav
