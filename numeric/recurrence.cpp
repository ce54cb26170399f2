// recurrence: u(1) = u(2) = 0 and u(n) = u(n - 1) + u(n - 2) + 2, computed
// up to u(5), whose index and value are printed.
#include "console/console.hpp"

#include <cstdint>

int main()
{
    using namespace console;
    Streams io;
    std::int32_t older = 0; // u(i - 2)
    std::int32_t newer = 0; // u(i - 1)

    std::int32_t i = 3;
    while (i <= 5) {
        std::int32_t scratch = newer;
        newer = older + newer + 2;
        older = scratch;
        i = i + 1;
    }

    io.print("La valeur de u", i - 1, " est : ", newer, "\n");
    return io.finish();
}
