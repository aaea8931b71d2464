// Both paths to the operating system's random source deliver fresh bytes.
#include "keys/random_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <vector>

namespace zav {
namespace {

TEST(RandomSource, GetrandomAndTheDeviceFallbackFillEveryByteFreshly) {
    const std::pair<const char*, std::function<void(std::span<unsigned char>)>> sources[] = {
        {"getrandom", fill_with_os_random},
        {"/dev/urandom", fill_from_urandom},
    };
    for (const auto& [name, fill] : sources) {
        // A byte left unwritten stays zero; 4096 random bytes have about 16 zeros.
        std::vector<unsigned char> first(4096, 0);
        std::vector<unsigned char> second(4096, 0);
        fill(first);
        fill(second);
        EXPECT_NE(first, second) << name;
        EXPECT_LT(std::count(first.begin(), first.end(), 0), 64) << name;
    }
}

}  // namespace
}  // namespace zav
