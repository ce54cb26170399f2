/* A literal stdio version of temperatures, a fixture for the grader's tests; build it with -fwrapv. */
#include <stdio.h>

int main(void)
{
    float fahrenheit, celsius;

    printf("Fahrenheit\tCelcius\n");
    fahrenheit = 0;
    while (fahrenheit <= 100) {
        celsius = ((fahrenheit - 32) * 5) / 9;
        printf("%8.2f\t%8.2f\n", fahrenheit, celsius);
        fahrenheit = fahrenheit + 5;
    }
}
