// pgcd: the greatest common divisor of two integers, by repeated
// subtractions and then by Euclid's method, each with its count of steps.
// Both methods work on 64-bit values from the typed 32-bit ones, so that no
// step wraps: the divisor always divides both inputs, and the counts are
// exact.
#include "console/console.hpp"
#include "dialogues/subtractions.hpp"

#include <cstdint>

int main()
{
    using namespace console;
    Streams io;
    std::int32_t a = 0;
    std::int32_t b = 0;

    io.print("Entrez a svp : ");
    io.read(a);
    io.print("Entrez  b svp : ");
    io.read(b);

    dialogues::Subtractions subtractions = dialogues::by_subtractions(a, b);
    io.print("Le PGCD de a et b vaut ", subtractions.divisor, ".\n");
    io.print("L'algorithme par soustractions a necessite ", subtractions.count, " soustractions.\n");

    // Euclid's method. The remainder truncates and takes the sign of the
    // dividend, so the divisor has the sign of a after an even count and of
    // b after an odd one.
    std::int64_t x = a;
    std::int64_t y = b;
    std::int64_t count = 0;
    while (y != 0) {
        std::int64_t previous = x;
        x = y;
        y = previous % y;
        ++count;
    }
    io.print("Le PGCD de a et b vaut ", x, ".\n");
    io.print("L'algorithme d'Euclide a necessite ", count, " divisions.\n");
    return io.finish();
}
