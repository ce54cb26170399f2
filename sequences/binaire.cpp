// binaire: the binary digits of 31, least significant first.
#include "console/console.hpp"

#include <cstdint>

int main()
{
    using namespace console;
    Streams io;
    std::int32_t number = 31;
    const std::int32_t base = 2;

    // 31 passes through 15, 7, 3 and 1 to 0, printing 1 five times; a starting 0 would print no
    // digit.
    while (number != 0) {
        std::int32_t digit = truncating_remainder(number, base);
        number = truncating_quotient(number, base);
        io.print(digit);
    }
    io.print("\n");
    return io.finish();
}
