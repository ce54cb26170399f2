// The 32-bit arithmetic: wrapping like the machine, never trapping, and
// the truncating division with the remainder of the dividend's sign.
#include "console/integer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using namespace console;
constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();

// The exact result reduced modulo 2^32, computed in 64 bits.
std::int32_t low_bits(std::int64_t exact)
{
    // The unsigned casts drop the high bits: highest + 1 is 2147483648 in 64 bits and comes back
    // as lowest.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(exact)));
}

TEST(Integer, WrapsSumsDifferencesAndProductsModulo2To32)
{
    // The pairs reach past 32 bits in several ways: 46341 squared is 2147488281 and wraps to
    // -2147479015, and 65536 squared is 2^32 and wraps to 0. Each exact result fits in 64 bits.
    const std::int32_t values[] = {0, 1, -1, 2, 7, -7, 46341, 65536, 1134903170, highest, lowest, lowest + 1};
    for (std::int32_t a : values) {
        for (std::int32_t b : values) {
            EXPECT_EQ(wrapping_add(a, b), low_bits(std::int64_t{a} + b));
            EXPECT_EQ(wrapping_sub(a, b), low_bits(std::int64_t{a} - b));
            EXPECT_EQ(wrapping_mul(a, b), low_bits(std::int64_t{a} * b));
        }
        EXPECT_EQ(wrapping_neg(a), low_bits(-std::int64_t{a}));
    }
}

TEST(Integer, DividesTowardZeroWithTheDividendsSignForTheRemainder)
{
    struct Case {
        std::int32_t a, b, quotient, remainder;
    };
    // In each case a equals b * quotient + remainder: -7 is 2 * -3 - 1, where rounding down would
    // give -4 and 1.
    for (auto [a, b, q, r] : {Case{7, 2, 3, 1}, Case{-7, 2, -3, -1}, Case{7, -2, -3, 1}, Case{-7, -2, 3, -1},
                              Case{6, 7, 0, 6}, Case{-6, 7, 0, -6}, Case{lowest, 7, -306783378, -2},
                              Case{highest, 7, 306783378, 1}, Case{lowest, 1, lowest, 0}}) {
        EXPECT_EQ(truncating_quotient(a, b), q) << a << " / " << b;
        EXPECT_EQ(truncating_remainder(a, b), r) << a << " % " << b;
    }
}

// Division by zero gives quotient 0 and leaves the dividend as remainder. lowest / -1 would be
// 2^31, which wraps back to lowest.
TEST(Integer, TheTwoQuotientsWithoutA32BitValueDoNotTrap)
{
    EXPECT_EQ(truncating_quotient(5, 0), 0);
    EXPECT_EQ(truncating_remainder(5, 0), 5);
    EXPECT_EQ(truncating_remainder(lowest, 0), lowest);
    EXPECT_EQ(truncating_quotient(lowest, -1), lowest);
    EXPECT_EQ(truncating_remainder(lowest, -1), 0);
}

TEST(Integer, GivesBytesTheirSignedValue)
{
    // Bytes from 0x80 up stand for their value minus 256.
    EXPECT_EQ(signed_value(0x00), 0);
    EXPECT_EQ(signed_value(0x7F), 127);
    EXPECT_EQ(signed_value(0x80), -128);
    EXPECT_EQ(signed_value(0xFF), -1);
}

} // namespace
