// The two sums of sommes: the first integers, and the first terms of the
// harmonic series in single precision.
#pragma once

#include <cstdint>

namespace numeric {

struct Sums {
    std::int32_t integers = 0; // 1 + 2 + ... + count
    float harmonic = 0.0f;     // 1 + 1/2 + ... + 1/count
};

// Both sums over the indices 1 to count, in one loop. Each harmonic term
// 1/index is a float quotient added to the running sum in float, from the
// largest term to the smallest: another order, or a double sum, ends on a
// different float. count stays small enough for the integer sum.
constexpr Sums first_sums(std::int32_t count)
{
    Sums sums;
    for (std::int32_t index = 1; index <= count; ++index) {
        sums.integers += index;
        sums.harmonic = sums.harmonic + 1.0f / static_cast<float>(index);
    }
    return sums;
}

} // namespace numeric
