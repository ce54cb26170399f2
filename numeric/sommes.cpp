// sommes: the sum of the first ten integers, and of the first ten terms of
// the harmonic series in single precision.
#include "numeric/sommes.hpp"
#include "console/console.hpp"

#include <cstdint>

int main()
{
    using namespace console;
    Streams io;
    const std::int32_t count = 10;

    numeric::Sums sums = numeric::first_sums(count);
    io.print("La somme des ", count, " premiers entiers est : ", sums.integers, "\n");
    io.print("La somme des ", count, " premiers termes de la serie harmonique vaut : ", fixed(sums.harmonic), "\n");
    return io.finish();
}
