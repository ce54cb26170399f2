/* A literal stdio version of tableau, a fixture for the grader's tests; build it with -fwrapv. */
#include <stdio.h>

int main(void)
{
    int t[5] = {0}; /* t[0] is read before any step sets it; 0 keeps the runs reproducible */
    int i = 0, j = 1;

    while (i <= 3) {
        i = i + 1;
        t[i] = i;
    }
    for (j = 1; j <= 3; j++)
        t[j] = t[j - 1] + t[j];
    printf("t[%i] vaut %i\n", 3, t[3]);
}
