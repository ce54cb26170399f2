/* A literal stdio version of chiffres, a fixture for the grader's tests; build it with -fwrapv. */
#include <stdio.h>

int main(void)
{
    int number = 53058, base = 10, digit;

    while (number != 0) {
        digit = number % base;
        number = number / 10;
        printf("%i", digit);
    }
    printf("\n");
}
