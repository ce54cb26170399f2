/* A literal stdio version of syracuse, a fixture for the grader's tests; build it with -fwrapv. */
#include <stdio.h>

int suivant(int n)
{
    if (n % 2 == 0)
        return n / 2;
    return 3 * n + 1;
}

int main(void)
{
    int value = 27;

    while (value != 1) {
        printf("%i ", value);
        value = suivant(value);
    }
    return 0;
}
