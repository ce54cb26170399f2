/* A literal stdio version of caracteres, a fixture for the grader's tests; build it with -fwrapv. */
#include <stdio.h>

int main(void)
{
    unsigned char counter = 0;

    do {
        putchar(counter);
        printf("   %i\n", counter);
        counter = counter + 1;
    } while (counter != 0);
}
