// temperatures: a table of degrees Fahrenheit from 0 to 100 in steps of 5,
// each beside its value in degrees Celsius, computed in single precision.
#include "numeric/temperatures.hpp"
#include "console/console.hpp"

int main()
{
    using namespace console;
    Streams io;

    io.print("Fahrenheit\tCelcius\n");
    for (float fahrenheit = 0.0f; fahrenheit <= 100.0f; fahrenheit += 5.0f) {
        float celsius = numeric::celsius_of(fahrenheit);
        io.print(fixed(fahrenheit, 8, 2), "\t", fixed(celsius, 8, 2), "\n");
    }
    return io.finish();
}
