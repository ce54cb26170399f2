// syracuse: the Syracuse (3n + 1) sequence from 27, each term followed by a
// space, up to but not including the first 1.
#include "sequences/syracuse.hpp"
#include "console/console.hpp"

#include <cstdint>

int main()
{
    console::Streams io;

    std::int32_t value = 27;
    while (value != 1) {
        io.print(value, " ");
        value = sequences::suivant(value);
    }
    return io.finish();
}
