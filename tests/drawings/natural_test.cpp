// Natural, the unsigned integer of any size behind the binomial triangle:
// its sums, checked against the machine's own 64-bit sums and against known
// powers of two, and its decimal text.
#include "drawings/natural.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace {

using drawings::Natural;

// Builds numbers of any length from decimal text, adds them with += and compares their printed
// form with known results. from_decimal() itself goes through shifted(), which uses only sums, so
// addition is exercised even by the tests about printing. text() gives write() a buffer of exactly
// digits() characters and expects it to end on the last one, so each printed value also checks the
// digit count.
std::string text(const Natural& n)
{
    std::string out(n.digits(), '?');
    char* end = n.write(out.data());
    EXPECT_EQ(end, out.data() + out.size());
    return out;
}

// n * 10 + digit, by sums alone.
Natural shifted(const Natural& n, std::uint8_t digit)
{
    // Ten times n is built as 8n + 2n. For n = 12 and digit 3 the steps are 24, 48, 96, 120, 123.
    // The doublings pass the same object on both sides of +=, which the operator must support.
    Natural two = n;
    two += n;
    Natural eight = two;
    eight += eight;
    eight += eight;
    eight += two;
    eight += Natural(digit);
    return eight;
}

// Takes the characters 0 to 9 only, since nothing here rejects others. "123" goes through 1, 12
// and 123, and an empty text gives zero.
Natural from_decimal(std::string_view digits)
{
    Natural n;
    for (char digit : digits)
        n = shifted(n, static_cast<std::uint8_t>(digit - '0'));
    return n;
}

TEST(Natural, PrintsSmallValues)
{
    EXPECT_EQ(text(Natural()), "0");
    EXPECT_EQ(text(Natural(1)), "1");
    EXPECT_EQ(text(Natural(9)), "9");
    EXPECT_EQ(Natural().digits(), 1U);
}

TEST(Natural, CountsDigitsAcrossWordBoundaries)
{
    // The values lie on both sides of the steps from 8 to 9 digits and from 16 to 17.
    for (std::string value : {"10", "99999999", "100000000", "1000000000000000", "9999999999999999",
                              "10000000000000000", "12345678901234567"}) {
        Natural n = from_decimal(value);
        EXPECT_EQ(n.digits(), value.size()) << value;
        EXPECT_EQ(text(n), value);
    }
}

TEST(Natural, KeepsZerosInsideTheNumber)
{
    // Cut into eights from the right, 20000000300000004 is 2, 00000003 and 00000004: zeros that
    // must not be dropped as if they led the number.
    for (std::string value : {"100000001", "1000000000000000001", "20000000300000004", "100000000000000000000000"})
        EXPECT_EQ(text(from_decimal(value)), value);
}

TEST(Natural, CarriesRippleThroughNines)
{
    Natural n = from_decimal("99999999999999999999999");
    n += Natural(1);
    EXPECT_EQ(text(n), "100000000000000000000000");

    Natural m = from_decimal("99999999");
    m += from_decimal("99999999");
    EXPECT_EQ(text(m), "199999998");
}

TEST(Natural, AddsNumbersOfEitherLength)
{
    // The left side is the shorter one here, so it has to grow to hold the sum.
    Natural shorter = from_decimal("5");
    shorter += from_decimal("123456789012345678901234567890");
    EXPECT_EQ(text(shorter), "123456789012345678901234567895");

    Natural longer = from_decimal("123456789012345678901234567890");
    longer += from_decimal("99999999");
    // The last eight digits, 34567890 + 99999999, make 134567889, so one is carried into the ninth
    // digit and turns its 2 into 3.
    EXPECT_EQ(text(longer), "123456789012345678901334567889");
}

TEST(Natural, DoublesToKnownPowersOfTwo)
{
    Natural n(1);
    for (int i = 1; i <= 200; ++i) {
        // After this line n is 2 to the power i, and at i = 64 it no longer fits a 64-bit integer.
        n += n;
        if (i == 64) {
            EXPECT_EQ(text(n), "18446744073709551616");
        }
        if (i == 100) {
            EXPECT_EQ(text(n), "1267650600228229401496703205376");
        }
    }
    EXPECT_EQ(text(n), "1606938044258990275541962092341162602522202993782792835301376");
}

// Random sums below 2^64, with digits drawn mostly from 0 and 9 so that
// carries ripple often, against the machine's sums.
TEST(Natural, AgreesWithMachineSums)
{
    std::mt19937_64 random(4);
    auto draw = [&] {
        std::uint64_t value = 0;
        // At most 19 digits, since 10^19 - 1 still fits in 64 bits and the value cannot wrap while
        // it is built.
        int length = static_cast<int>(random() % 19) + 1;
        for (int i = 0; i < length; ++i) {
            std::uint64_t pick = random() % 4;
            std::uint64_t digit = pick == 0 ? 0 : pick == 1 ? 9 : random() % 10;
            value = value * 10 + digit;
        }
        // Keeps each value below 2^63 - 1, so that a + b in the check cannot wrap.
        return value % (UINT64_MAX / 2);
    };
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t a = draw(), b = draw();
        Natural sum = from_decimal(std::to_string(a));
        sum += from_decimal(std::to_string(b));
        ASSERT_EQ(text(sum), std::to_string(a + b)) << a << " + " << b;
    }
}

} // namespace
