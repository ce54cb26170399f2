/* A literal stdio version of decalage, a fixture for the grader's tests; build it with -fwrapv. */
#include <stdio.h>

int main(void)
{
    int c;
    signed char v;

    c = getchar();
    while (c != EOF) {
        v = (signed char)c;
        putchar((v - 87) % 26 + 97);
        c = getchar();
    }
}
