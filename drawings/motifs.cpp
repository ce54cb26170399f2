// motifs: asks for two sizes x and y, then draws with the letter x a
// rectangle of x lines of y letters, an empty line, and a triangle of x
// lines centred on column x, its last line 2x - 1 letters wide.
#include "console/console.hpp"

#include <cstdint>

int main()
{
    using namespace console;
    Streams io;
    std::int32_t x = 0;
    std::int32_t y = 0;

    io.print("Entrez x svp : ");
    io.read(x);
    io.print("Entrez  y svp : ");
    io.read(y);

    // The counters are 64-bit so that every size ends and follows the same
    // formulas: for x = 2^31 - 1, line reaches x and 2 * line - 1 reaches
    // 2^32 - 3, neither of which a 32-bit counter can hold. A size of 0 or
    // less draws no line.
    std::int64_t letters = y > 0 ? y : 0;
    for (std::int64_t line = 1; line <= x; ++line) {
        io.put_run('x', static_cast<std::size_t>(letters));
        io.put('\n');
    }

    io.put('\n');

    for (std::int64_t line = 1; line <= x; ++line) {
        io.put_run(' ', static_cast<std::size_t>(x - line));
        io.put_run('x', static_cast<std::size_t>(2 * line - 1));
        io.put('\n');
    }

    return io.finish();
}
