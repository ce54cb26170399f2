// chiffres: the decimal digits of 53058, least significant first.
#include "console/console.hpp"

#include <cstdint>

int main()
{
    using namespace console;
    Streams io;
    std::int32_t number = 53058;
    const std::int32_t base = 10;

    // The test is on the number, not the digit, so an inner 0 is printed.
    while (number != 0) {
        std::int32_t digit = truncating_remainder(number, base);
        number = number / 10;
        io.print(digit);
    }
    io.print("\n");
    return io.finish();
}
