/* pgcd with a fault of a first course: the first prompt lacks its final space. */
#include <stdio.h>

int main(void)
{
    int a = 0, b = 0; /* 0 where no read has set them yet, so that runs are reproducible */
    int x, y, px, count;

    printf("Entrez a svp :");
    scanf("%i", &a);
    printf("Entrez  b svp : ");
    scanf("%i", &b);

    x = a;
    y = b;
    count = 0;
    while (y != 0) {
        px = x;
        x = y;
        y = px - y;
        if (y < 0)
            y = -y;
        count = count + 1;
    }
    printf("Le PGCD de a et b vaut %i.\n", x);
    printf("L'algorithme par soustractions a necessite %i soustractions.\n", count);

    x = a;
    y = b;
    count = 0;
    while (y != 0) {
        px = x;
        x = y;
        /* the machine stops on -2147483648 / -1: any remainder by -1 is 0 */
        if (y == -1)
            y = 0;
        else
            y = px - (px / y) * y;
        count = count + 1;
    }
    printf("Le PGCD de a et b vaut %i.\n", x);
    printf("L'algorithme d'Euclide a necessite %i divisions.\n", count);
}
