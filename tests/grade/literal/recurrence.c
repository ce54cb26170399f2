/* A literal stdio version of recurrence, a fixture for the grader's tests; build it with -fwrapv. */
#include <stdio.h>

int main(void)
{
    int older = 0, newer = 0, i = 3, scratch;

    while (i <= 5) {
        scratch = newer;
        newer = older + newer + 2;
        older = scratch;
        i = i + 1;
    }
    printf("La valeur de u%i est : %i\n", i - 1, newer);
}
