/* A literal stdio version of suite_u, a fixture for the grader's tests; build it with -fwrapv. */
#include <stdio.h>

int main(void)
{
    int n = 0; /* 0 where no read has set it yet, so that runs are reproducible */
    int previous = 1, current = 1, next = 2, u = 1, i = 2;

    printf("Entrez un entier svp : ");
    scanf("%i", &n);
    while (i <= n) {
        printf("u%i vaut %i\n", i, u);
        if (i == n)
            break; /* i cannot pass 2147483647: the line of n is the last one */
        previous = current;
        current = next;
        next = current + previous;
        u = previous * next - current * current;
        i = i + 1;
    }
}
