/* A literal stdio version of triangle, a fixture for the grader's tests; build it with -fwrapv. */
#include <stdio.h>

int main(void)
{
    int last = 0; /* 0 where no read has set it yet, so that runs are reproducible */
    int row, index, coefficient;

    printf("Bonjour, jusqu'a quelle ligne voulez-vous aller : ");
    scanf("%i", &last);
    for (row = 0; row <= last; row++) {
        for (index = 1; index <= (last - row) / 2; index++)
            printf("      ");
        for (index = 1; index <= ((last + row) % 2) * 3; index++)
            printf(" ");
        coefficient = 1;
        printf("%6i", coefficient);
        for (index = 1; index <= row; index++) {
            coefficient = ((row - index + 1) * coefficient) / index;
            printf("%6i", coefficient);
        }
        printf("\n");
    }
}
