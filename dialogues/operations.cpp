// operations: the four operations on two integers, with the truncating
// quotient, the remainder and the real quotient, then on two reals. Integer
// results wrap modulo 2^32; real results are single precision throughout.
#include "console/console.hpp"

#include <cstdint>

int main()
{
    using namespace console;
    Streams io;
    std::int32_t a = 0;
    std::int32_t b = 0;
    float x = 0;
    float y = 0;

    // As with scanf("%i%i"), the second number is read only if the first was.
    io.print("Bonjour, entrez deux nombres a et b svp: ");
    if (io.read(a))
        io.read(b);
    io.print("a+b vaut ", wrapping_add(a, b), "\n");
    io.print("a-b vaut ", wrapping_sub(a, b), "\n");
    io.print("axb vaut ", wrapping_mul(a, b), "\n");
    // a / 0 prints 0, so the remainder shows a; -2^31 / -1 prints -2^31 and 0.
    io.print("Le quotient dans la division euclidienne de a par b vaut ", truncating_quotient(a, b), "\n");
    io.print("Le reste dans la division euclidienne de a par b vaut ", truncating_remainder(a, b), "\n");
    // Each integer becomes the nearest float first, and the division is a
    // float division: 16777217 / 1 prints 16777216.000000.
    io.print("Le quotient de a par b vaut ", fixed(static_cast<float>(a) / static_cast<float>(b)), "\n");

    io.print("Bonjour, entrez deux nombres a et b svp: ");
    if (io.read(x))
        io.read(y);
    io.print("a+b vaut ", fixed(x + y), "\n");
    io.print("a-b vaut ", fixed(x - y), "\n");
    io.print("axb vaut ", fixed(x * y), "\n");
    io.print("a/b vaut ", fixed(x / y));
    return io.finish();
}
