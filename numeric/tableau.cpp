// tableau: fills t[1] to t[4] with 1 to 4, turns t[1] to t[3] into running
// sums from t[0], and prints t[3].
#include "console/console.hpp"

#include <cstdint>

int main()
{
    using namespace console;
    Streams io;
    std::int32_t t[5] = {}; // t[0] is never filled: it stays 0

    std::int32_t i = 0;
    while (i <= 3) {
        i = i + 1;
        t[i] = i;
    }

    for (std::int32_t j = 1; j <= 3; ++j)
        t[j] = wrapping_add(t[j - 1], t[j]);

    io.print("t[", 3, "] vaut ", t[3], "\n");
    return io.finish();
}
