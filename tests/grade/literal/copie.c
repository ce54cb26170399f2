/* A literal stdio version of copie, a fixture for the grader's tests; build it with -fwrapv. */
#include <stdio.h>

int main(void)
{
    int count = 0;
    int c;

    c = getchar();
    while (c != EOF) {
        putchar(c);
        c = getchar();
        count = count + 1;
    }
    printf("%i", count);
    return 0;
}
