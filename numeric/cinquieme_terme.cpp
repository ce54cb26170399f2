// cinquieme_terme: five steps of the Fibonacci sequence from two terms
// equal to 1, and the term they reach. The first line shows the scratch
// variable before any step has used it.
#include "console/console.hpp"

#include <cstdint>

int main()
{
    using namespace console;
    Streams io;
    std::int32_t scratch = 0;

    io.print(scratch, "\n");

    std::int32_t earlier = 1;
    std::int32_t current = 1;
    for (int step = 0; step < 5; ++step) {
        scratch = current;
        current = current + earlier;
        earlier = scratch;
    }

    io.print("Le cinquieme terme de la suite de Fibionaci vaut ", current, "\n");
    return io.finish();
}
