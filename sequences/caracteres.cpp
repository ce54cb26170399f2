// caracteres: every byte value from 0 to 255, written as itself and then
// as its code in decimal, one per line.
#include "console/console.hpp"

#include <cstdint>

int main()
{
    console::Streams io;

    // The counter is unsigned: the byte 200 prints as 200, and 255 + 1 wraps
    // to 0, which ends the loop after the 256th line.
    std::uint8_t counter = 0;
    do {
        io.put(counter);
        io.print("   ", int{counter}, "\n");
        ++counter;
    } while (counter != 0);
    return io.finish();
}
