/* A literal stdio version of jusqua_b, a fixture for the grader's tests; build it with -fwrapv. */
#include <stdio.h>

int main(void)
{
    int c;

    c = getchar();
    while (c != EOF) {
        putchar(c);
        if (c == 'b')
            break;
        c = getchar();
    }
}
