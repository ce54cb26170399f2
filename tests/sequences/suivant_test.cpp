// The step of the Syracuse sequence, over the whole 32-bit range.
#include "sequences/syracuse.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();

TEST(Suivant, HalvesEvenTermsAndTriplesOddOnesPlusOne)
{
    struct Step {
        std::int32_t term, next;
    };
    for (auto [term, next] : {Step{27, 82}, Step{82, 41}, Step{9232, 4616}, Step{2, 1}, Step{1, 4}, Step{0, 0},
                              // Negative terms: the remainder of an odd one is -1.
                              Step{-2, -1}, Step{-1, -2}, Step{-3, -8}, Step{-6, -3}})
        EXPECT_EQ(sequences::suivant(term), next) << "after " << term;
}

TEST(Suivant, Wraps3NPlus1Modulo2To32)
{
    struct Step {
        std::int32_t term, next;
    };
    for (auto [term, next] : {Step{highest, highest - 1}, Step{1431655765, 0}, Step{715827883, -2147483646},
                              Step{lowest + 1, -2147483644}, Step{lowest, -1073741824}})
        EXPECT_EQ(sequences::suivant(term), next) << "after " << term;
}

} // namespace
