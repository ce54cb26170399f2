// tri: four integers a, b, c and d, then a, b and c sorted by three methods
// and all four by a fourth. Every method starts from the values as typed.
#include "console/console.hpp"

#include <cstdint>
#include <utility>

int main()
{
    using namespace console;
    Streams io;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
    std::int32_t d = 0;

    io.print("Entrez un entier a : ");
    io.read(a);
    io.print("Entrez un entier b : ");
    io.read(b);
    io.print("Entrez un entier c : ");
    io.read(c);
    io.print("Entrez un entier d : ");
    io.read(d);
    const std::int32_t typed_a = a, typed_b = b, typed_c = c, typed_d = d;

    // Method 1: every arrangement in order is printed, so equal values print
    // the same line two or six times.
    if (a <= b && b <= c)
        io.print(a, ", ", b, ", ", c, "\n");
    if (a <= c && c <= b)
        io.print(a, ", ", c, ", ", b, "\n");
    if (b <= a && a <= c)
        io.print(b, ", ", a, ", ", c, "\n");
    if (b <= c && c <= a)
        io.print(b, ", ", c, ", ", a, "\n");
    if (c <= a && a <= b)
        io.print(c, ", ", a, ", ", b, "\n");
    if (c <= b && b <= a)
        io.print(c, ", ", b, ", ", a, "\n");

    // Method 2: order a and b, then place c.
    a = typed_a;
    b = typed_b;
    c = typed_c;
    if (a > b)
        std::swap(a, b);
    if (c <= a)
        io.print(c, ", ", a, ", ", b, "\n");
    else if (c <= b)
        io.print(a, ", ", c, ", ", b, "\n");
    else
        io.print(a, ", ", b, ", ", c, "\n");

    // Method 3: three compare-and-exchange steps.
    a = typed_a;
    b = typed_b;
    c = typed_c;
    if (a > b)
        std::swap(a, b);
    if (a > c)
        std::swap(a, c);
    if (b > c)
        std::swap(b, c);
    io.print(a, ", ", b, ", ", c, "\n");

    // Method 4: five steps sort four values. The first four put the smallest
    // in a and the largest in d; the last orders the two in the middle.
    a = typed_a;
    b = typed_b;
    c = typed_c;
    d = typed_d;
    if (a > b)
        std::swap(a, b);
    if (c > d)
        std::swap(c, d);
    if (b > d)
        std::swap(b, d);
    if (a > c)
        std::swap(a, c);
    if (b > c)
        std::swap(b, c);
    io.print(a, ", ", b, ", ", c, ", ", d, " \n");
    return io.finish();
}
