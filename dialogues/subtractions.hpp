// The greatest common divisor by repeated subtractions, with the count of
// subtractions. One subtraction is one step of
//
//     while (y != 0) { previous = x; x = y; y = |previous - y|; ++count; }
//
// from x = a and y = b. Values and count are 64-bit, so that no difference,
// absolute value or count wraps: the divisor found always divides a and b,
// and the count is exact even beyond 2^31 (1 and 2147483647 take 3221225470
// subtractions).
#pragma once

#include <cstdint>

namespace dialogues {

struct Subtractions {
    std::int64_t divisor;
    std::int64_t count;
};

// The result of the steps above, found in a few dozen passes of a loop
// instead of up to billions of steps.
constexpr Subtractions by_subtractions(std::int32_t a, std::int32_t b)
{
    std::int64_t x = a;
    std::int64_t y = b;
    std::int64_t count = 0;
    while (y != 0) {
        if (y > 0 && x > 2 * y) {
            // With x > 2y > 0, three steps take (x, y) to (x - 2y, y):
            //   (x, y) -> (y, x - y)        x - y > y > 0: the loop goes on
            //          -> (x - y, x - 2y)   |y - (x - y)| = x - 2y > 0: on
            //          -> (x - 2y, y)       |(x - y) - (x - 2y)| = y > 0: on
            // The same three steps come again as long as x is above 2y,
            // that is (x - 1) / 2y times in all, which leaves x between 1
            // and 2y. They are made here at once.
            std::int64_t rounds = (x - 1) / (2 * y);
            x -= 2 * y * rounds;
            count += 3 * rounds;
        } else {
            // One step as defined: the first ones, while a value may still
            // be negative, and wherever x is at most 2y. Few such steps
            // come between two batches, and the values shrink as in
            // Euclid's method: for 32-bit inputs the loop runs a few dozen
            // times, 54 at most among 300 million pairs tried.
            std::int64_t previous = x;
            x = y;
            y = previous - y < 0 ? y - previous : previous - y;
            ++count;
        }
    }
    return {x, count};
}

} // namespace dialogues
