// suite_u: for every i from 2 to a typed n, the term
// u(i) = F(i-1) * F(i+1) - F(i)^2 of the Fibonacci numbers, computed from
// three consecutive ones carried along. All arithmetic is 32-bit and wraps,
// which keeps every result exact modulo 2^32: every term is 1 or -1.
#include "console/console.hpp"
#include "dialogues/term_lines.hpp"

#include <cstdint>

int main()
{
    using namespace console;
    Streams io;
    std::int32_t n = 0;

    io.print("Entrez un entier svp : ");
    io.read(n);

    std::int32_t previous = 1;
    std::int32_t current = 1;
    std::int32_t next = 2;
    std::int32_t u = 1;
    {
        dialogues::Lines lines(io, 2); // "u%i vaut %i\n" for i = 2, 3, ...
        // i is 64-bit so that it can pass n = 2147483647 and end the loop.
        for (std::int64_t i = 2; i <= n; ++i) {
            lines.write(u);
            previous = current;
            current = next;
            next = wrapping_add(current, previous);
            u = wrapping_sub(wrapping_mul(previous, next), wrapping_mul(current, current));
        }
    }
    return io.finish();
}
