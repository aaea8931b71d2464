#include "common/error_description.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

namespace zav {
namespace {

TEST(DescribeError, GivesNumberKindAndTextOfOperatingSystemErrors) {
    EXPECT_EQ(describe_error(std::error_code(EADDRINUSE, std::system_category())),
              "os error 98 (EADDRINUSE): Address already in use");
}

}  // namespace
}  // namespace zav
