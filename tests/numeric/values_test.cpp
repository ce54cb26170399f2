// The single-precision values that the numeric demonstrations hold. Their
// printed digits hide the precision, so the values are checked here, each
// against the float that the steps in their order give. A float literal of
// nine significant digits names exactly one float.
#include "numeric/sommes.hpp"
#include "numeric/temperatures.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Temperatures, HoldTheFloatOfEachStepInOrder)
{
    // Forming 5/9 first goes wrong from the row of 5 on, dividing before
    // multiplying at 20, and a double result differs from its float at 0.
    struct Row {
        float fahrenheit, celsius;
    };
    for (auto [fahrenheit, celsius] :
         {Row{0, -17.7777786f},  Row{5, -15},           Row{10, -12.2222223f}, Row{15, -9.44444466f},
          Row{20, -6.66666651f}, Row{25, -3.88888884f}, Row{30, -1.11111116f}, Row{35, 1.66666663f},
          Row{40, 4.44444466f},  Row{45, 7.22222233f},  Row{50, 10},           Row{55, 12.7777777f},
          Row{60, 15.5555553f},  Row{65, 18.333334f},   Row{70, 21.1111107f},  Row{75, 23.8888893f},
          Row{80, 26.666666f},   Row{85, 29.4444447f},  Row{90, 32.2222214f},  Row{95, 35},
          Row{100, 37.7777786f}})
        EXPECT_EQ(numeric::celsius_of(fahrenheit), celsius) << "for " << fahrenheit << " degrees Fahrenheit";
}

TEST(Sommes, AddTheFloatTermsFromTheLargest)
{
    // Each row is the pair of sums after one more pass. Summing from the
    // smallest term, or in double, leaves other floats from the fifth row
    // (in double from the fourth).
    struct Row {
        std::int32_t count, integers;
        float harmonic;
    };
    for (auto [count, integers, harmonic] :
         {Row{1, 1, 1}, Row{2, 3, 1.5f}, Row{3, 6, 1.83333337f}, Row{4, 10, 2.08333349f}, Row{5, 15, 2.28333354f},
          Row{6, 21, 2.45000029f}, Row{7, 28, 2.59285736f}, Row{8, 36, 2.71785736f}, Row{9, 45, 2.82896852f},
          Row{10, 55, 2.92896843f}}) {
        numeric::Sums sums = numeric::first_sums(count);
        EXPECT_EQ(sums.integers, integers) << "over " << count << " terms";
        EXPECT_EQ(sums.harmonic, harmonic) << "over " << count << " terms";
    }
}

} // namespace
