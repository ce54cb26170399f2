// The batched subtraction method against the same method step by step.
#include "dialogues/subtractions.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using dialogues::by_subtractions;
using dialogues::Subtractions;

constexpr std::int32_t lowest = INT32_MIN;
constexpr std::int32_t highest = INT32_MAX;

// The method one subtraction at a time, with 64-bit values and count.
Subtractions step_by_step(std::int32_t a, std::int32_t b)
{
    std::int64_t x = a;
    std::int64_t y = b;
    std::int64_t count = 0;
    while (y != 0) {
        std::int64_t previous = x;
        x = y;
        y = std::llabs(previous - y);
        ++count;
    }
    return {x, count};
}

::testing::AssertionResult agrees(std::int32_t a, std::int32_t b)
{
    Subtractions batched = by_subtractions(a, b);
    Subtractions expected = step_by_step(a, b);
    if (batched.divisor == expected.divisor && batched.count == expected.count)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "for " << a << " and " << b << ": divisor " << batched.divisor << " after "
                                         << batched.count << " steps, expected " << expected.divisor << " after "
                                         << expected.count;
}

// What the divisor must be whatever the count: a divisor of both values,
// of the magnitude of their greatest common divisor, and negative only when
// the method ends before its second step with a negative a.
::testing::AssertionResult is_the_divisor(std::int32_t a, std::int32_t b)
{
    std::int64_t divisor = by_subtractions(a, b).divisor;
    std::int64_t magnitude = std::gcd(std::int64_t{a}, std::int64_t{b});
    bool negative = a < 0 && (b == 0 || a == b);
    if (divisor == (negative ? -magnitude : magnitude))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "for " << a << " and " << b << ": divisor " << divisor;
}

TEST(Subtractions, AgreeStepByStepOnEverySmallPair)
{
    for (std::int32_t a = -64; a <= 64; ++a) {
        for (std::int32_t b = -64; b <= 64; ++b) {
            EXPECT_TRUE(agrees(a, b));
            EXPECT_TRUE(is_the_divisor(a, b));
        }
    }
}

TEST(Subtractions, AgreeStepByStepOnRandomPairs)
{
    std::mt19937 random(20240601);
    std::uniform_int_distribution<std::int32_t> any(lowest, highest);
    std::uniform_int_distribution<std::int32_t> small(-1000, 1000);
    for (int i = 0; i < 20000; ++i) {
        std::int32_t a = any(random), b = any(random);
        EXPECT_TRUE(agrees(a, b));
        EXPECT_TRUE(is_the_divisor(a, b));
        // Multiples of a common factor, so that the divisor is not 1.
        std::int32_t factor = small(random);
        std::int32_t x = small(random), y = small(random);
        EXPECT_TRUE(agrees(factor * x, factor * y));
        EXPECT_TRUE(is_the_divisor(factor * x, factor * y));
    }
}

TEST(Subtractions, AgreeStepByStepNextToTheLimits)
{
    // One value at a 32-bit limit, the other random: a few hundred steps.
    const std::int32_t limits[] = {lowest, lowest + 1, lowest + 2, highest, highest - 1, highest - 2};
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> any(lowest, highest);
    for (std::int32_t limit : limits) {
        for (int i = 0; i < 500; ++i) {
            std::int32_t other = any(random);
            EXPECT_TRUE(agrees(limit, other));
            EXPECT_TRUE(agrees(other, limit));
            EXPECT_TRUE(is_the_divisor(limit, other));
            EXPECT_TRUE(is_the_divisor(other, limit));
        }
    }
}

TEST(Subtractions, AgreeStepByStepOnNeighbouringFibonacciNumbers)
{
    // The longest runs of single steps: every quotient is 1.
    std::vector<std::int64_t> fibonacci{1, 2};
    while (fibonacci.back() + fibonacci[fibonacci.size() - 2] <= highest)
        fibonacci.push_back(fibonacci.back() + fibonacci[fibonacci.size() - 2]);
    for (std::size_t k = 0; k + 1 < fibonacci.size(); ++k) {
        auto f = static_cast<std::int32_t>(fibonacci[k]);
        auto g = static_cast<std::int32_t>(fibonacci[k + 1]);
        for (auto [a, b] : {std::pair{f, g}, std::pair{g, f}, std::pair{-f, g}, std::pair{f, -g}, std::pair{-f, -g}})
            EXPECT_TRUE(agrees(a, b));
    }
}

// Pairs whose steps number in the billions: a few seconds each step by step.
struct Pair {
    std::int32_t a, b;
};

void PrintTo(const Pair& pair, std::ostream* os)
{
    *os << pair.a << " and " << pair.b;
}

std::string pair_name(const ::testing::TestParamInfo<Pair>& info)
{
    auto number = [](std::int32_t value) {
        return (value < 0 ? "Minus" : "") + std::to_string(std::abs(std::int64_t{value}));
    };
    return number(info.param.a) + "And" + number(info.param.b);
}

class LongRuns : public ::testing::TestWithParam<Pair> {};

TEST_P(LongRuns, AgreeStepByStep)
{
    EXPECT_TRUE(agrees(GetParam().a, GetParam().b));
}

INSTANTIATE_TEST_SUITE_P(Subtractions, LongRuns,
                         ::testing::Values(Pair{1, highest}, Pair{lowest, lowest + 1}, Pair{lowest, -1},
                                           Pair{-1, lowest}, Pair{lowest + 1, 3}, Pair{highest, highest - 1}),
                         pair_name);

} // namespace
