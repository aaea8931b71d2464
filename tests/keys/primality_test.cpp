// The probable-prime tests and the prime search.
#include "keys/primality.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "keys/bignum.h"
#include "keys/prime_search.h"
#include "tests/support/fatal_capture.h"

namespace zav {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

Bignum from_decimal(const char* digits) {
    BIGNUM* number = nullptr;
    EXPECT_GT(BN_dec2bn(&number, digits), 0) << digits;
    return Bignum(number);
}

// 2^exponent - subtrahend
Bignum power_of_two_minus(int exponent, BN_ULONG subtrahend) {
    Bignum number(BN_new());
    EXPECT_TRUE(BN_set_bit(number.get(), exponent) && BN_sub_word(number.get(), subtrahend));
    return number;
}

Bignum product(const BIGNUM* a, const BIGNUM* b, BN_CTX* context) {
    Bignum result(BN_new());
    EXPECT_TRUE(BN_mul(result.get(), a, b, context));
    return result;
}

class PrimalityTest : public ::testing::Test {
protected:
    BnCtx context_{BN_CTX_new()};
};

TEST_F(PrimalityTest, KnownPrimesAndKnownHardCompositesAreTold) {
    const struct {
        const char* number;
        bool prime;
        const char* kind;
    } cases[] = {
        {"0", false, "zero"},
        {"1", false, "one"},
        {"2", true, "the even prime"},
        {"3", true, "small prime"},
        {"4", false, "even composite"},
        {"9", false, "odd square"},
        {"16381", true, "largest prime of the trial-division table"},
        {"16383", false, "2^14 - 1, just below the end of the table"},
        {"16411", true, "first prime above the table"},
        {"65537", true, "prime above the table"},
        {"269320921", false, "square of 16411, no factor in the table"},
        {"561", false, "Carmichael number"},
        {"1105", false, "Carmichael number"},
        {"1729", false, "Carmichael number"},
        {"41041", false, "Carmichael number"},
        {"1722679487144027224942814568581450379409", false,
         "Carmichael number (6k+1)(12k+1)(18k+1), factors far above the table"},
        {"2047", false, "strong pseudoprime to base 2"},
        {"3277", false, "strong pseudoprime to base 2"},
        {"4033", false, "strong pseudoprime to base 2"},
        {"3215031751", false, "strong pseudoprime to bases 2, 3, 5 and 7"},
        {"3825123056546413051", false, "strong pseudoprime to every prime base up to 23"},
        {"5459", false, "strong Lucas pseudoprime"},
        {"5777", false, "strong Lucas pseudoprime"},
        {"10877", false, "strong Lucas pseudoprime"},
        {"2305843009213693951", true, "Mersenne prime 2^61 - 1"},
        {"147573952589676412927", false, "2^67 - 1 = 193707721 * 761838257287"},
        {"170141183460469231731687303715884105727", true, "Mersenne prime 2^127 - 1"},
    };
    for (const auto& [digits, prime, kind] : cases) {
        EXPECT_EQ(is_probable_prime(from_decimal(digits).get(), context_.get()), prime)
            << digits << " (" << kind << ")";
    }
}

TEST_F(PrimalityTest, LargePrimesPassAndTheirProductsFail) {
    const Bignum mersenne_521 = power_of_two_minus(521, 1);
    const Bignum below_2_512 = power_of_two_minus(512, 569);    // largest prime below 2^512
    const Bignum below_2_1024 = power_of_two_minus(1024, 105);  // largest prime below 2^1024
    const Bignum mersenne_127 = power_of_two_minus(127, 1);
    for (const BIGNUM* prime : {mersenne_521.get(), below_2_512.get(), below_2_1024.get()}) {
        EXPECT_TRUE(is_probable_prime(prime, context_.get())) << BN_num_bits(prime) << "-bit prime";
    }
    EXPECT_FALSE(is_probable_prime(power_of_two_minus(512, 567).get(), context_.get()));
    EXPECT_FALSE(
        is_probable_prime(product(below_2_512.get(), mersenne_127.get(), context_.get()).get(), context_.get()));
    EXPECT_FALSE(
        is_probable_prime(product(below_2_512.get(), below_2_512.get(), context_.get()).get(), context_.get()));

    // Against OpenSSL's own generator: its primes pass, products of two of them fail.
    for (int round = 0; round < 8; ++round) {
        Bignum p(BN_new());
        Bignum q(BN_new());
        ASSERT_TRUE(BN_generate_prime_ex2(p.get(), 256, 0, nullptr, nullptr, nullptr, context_.get()));
        ASSERT_TRUE(BN_generate_prime_ex2(q.get(), 256, 0, nullptr, nullptr, nullptr, context_.get()));
        EXPECT_TRUE(is_probable_prime(p.get(), context_.get()));
        EXPECT_FALSE(is_probable_prime(product(p.get(), q.get(), context_.get()).get(), context_.get()));
    }
}

// Each test alone, over every odd number below 100000: its composite passers must be
// exactly the published pseudoprimes, so that both are known to be the standard tests.
class ExhaustiveSmallNumbers : public PrimalityTest {
protected:
    static constexpr unsigned LIMIT = 100000;

    void SetUp() override {
        is_composite_.assign(LIMIT, false);
        for (unsigned i = 2; i * i < LIMIT; ++i) {
            for (unsigned multiple = i * i; multiple < LIMIT; multiple += i) is_composite_[multiple] = true;
        }
    }

    template <class Test>
    std::vector<unsigned> composite_passers(Test&& passes) {
        std::vector<unsigned> passers;
        Bignum number(BN_new());
        for (unsigned n = 5; n < LIMIT; n += 2) {
            EXPECT_TRUE(BN_set_word(number.get(), n));
            const bool passed = passes(number.get());
            if (!is_composite_[n]) {
                EXPECT_TRUE(passed) << "prime " << n << " was rejected";
            } else if (passed) {
                passers.push_back(n);
            }
        }
        return passers;
    }

    std::vector<bool> is_composite_;
};

TEST_F(ExhaustiveSmallNumbers, MillerRabinToBase2PassesExactlyTheStrongPseudoprimesToBase2) {
    Bignum two(BN_new());
    ASSERT_TRUE(BN_set_word(two.get(), 2));
    const auto passers =
        composite_passers([&](const BIGNUM* n) { return passes_miller_rabin(n, two.get(), context_.get()); });
    EXPECT_EQ(passers, (std::vector<unsigned>{2047, 3277, 4033, 4681, 8321, 15841, 29341, 42799, 49141, 52633,
                                              65281, 74665, 80581, 85489, 88357, 90751}));
}

TEST_F(ExhaustiveSmallNumbers, StrongLucasPassesExactlyTheStrongLucasPseudoprimes) {
    const auto passers =
        composite_passers([&](const BIGNUM* n) { return passes_strong_lucas(n, context_.get()); });
    EXPECT_EQ(passers, (std::vector<unsigned>{5459, 5777, 10877, 16109, 18971, 22499, 24569, 25199, 40309, 58519,
                                              75077, 97439}));
}

TEST_F(ExhaustiveSmallNumbers, TheFullTestPassesPrimesOnly) {
    const auto passers =
        composite_passers([&](const BIGNUM* n) { return passes_probable_prime_tests(n, context_.get()); });
    EXPECT_THAT(passers, ::testing::IsEmpty());
}

TEST_F(PrimalityTest, GeneratedPrimesHaveExactly512BitsWithTheTopTwoSet) {
    std::set<std::string> seen;
    for (int round = 0; round < 6; ++round) {
        Bignum prime = generate_prime(512, context_.get());
        EXPECT_EQ(BN_num_bits(prime.get()), 512);
        EXPECT_TRUE(BN_is_bit_set(prime.get(), 511) && BN_is_bit_set(prime.get(), 510));
        EXPECT_EQ(BN_check_prime(prime.get(), context_.get(), nullptr), 1) << "OpenSSL disagrees";
        char* hex = BN_bn2hex(prime.get());
        seen.insert(hex);
        OPENSSL_free(hex);
    }
    EXPECT_EQ(seen.size(), 6u) << "a prime came up twice";
}

TEST_F(PrimalityTest, UnsupportedPrimeSizeIsAGenerationFailure) {
    const std::string diagnostic =
        testing_support::fatal_diagnostic_of([&] { (void)generate_prime(100, context_.get()); });
    EXPECT_THAT(diagnostic, HasSubstr(": failed to generate a key: unsupported prime size of 100 bits"));
}

}  // namespace
}  // namespace zav
