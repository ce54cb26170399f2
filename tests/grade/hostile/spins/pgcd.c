/* A pgcd that reads its two numbers, then computes for ever. */
#include <stdio.h>

int main(void)
{
    int a = 0, b = 0;
    printf("Entrez  a svp : ");
    scanf("%d", &a);
    printf("Entrez  b svp : ");
    scanf("%d", &b);
    fflush(stdout);
    volatile unsigned long spins = 0;
    for (;;)
        ++spins;
}
