/* A literal stdio version of binaire, a fixture for the grader's tests; build it with -fwrapv. */
#include <stdio.h>

int main(void)
{
    int number = 31, base = 2, digit;

    while (number != 0) {
        digit = number % base;
        number = number / base;
        printf("%i", digit);
    }
    printf("\n");
}
