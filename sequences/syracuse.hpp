// The step of the Syracuse sequence.
#pragma once

#include "console/integer.hpp"

#include <cstdint>

namespace sequences {

// The term after n: n / 2 when n is even, 3n + 1 otherwise. The remainder
// truncates toward zero, so a negative odd n leaves -1 and is odd as well;
// 3n + 1 wraps modulo 2^32 when it leaves the 32-bit range.
constexpr std::int32_t suivant(std::int32_t n)
{
    if (n % 2 == 0)
        return n / 2;
    return console::wrapping_add(console::wrapping_mul(3, n), 1);
}

} // namespace sequences
