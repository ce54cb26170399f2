/* motifs with a fault of a first course: the rectangle's lines are one letter short (a loop off by one). */
#include <stdio.h>

int main(void)
{
    int x = 0, y = 0; /* 0 where no read has set them yet, so that runs are reproducible */
    int line, column;

    printf("Entrez x svp : ");
    scanf("%i", &x);
    printf("Entrez  y svp : ");
    scanf("%i", &y);

    for (line = 1; line <= x; line++) {
        for (column = 1; column < y; column++)
            putchar('x');
        putchar('\n');
    }
    putchar('\n');
    for (line = 1; line <= x; line++) {
        for (column = 1; column <= x - line; column++)
            putchar(' ');
        for (column = 1; column <= 2 * line - 1; column++)
            putchar('x');
        putchar('\n');
    }
}
