/* A literal stdio version of tri, a fixture for the grader's tests; build it with -fwrapv. */
#include <stdio.h>

/* Reads four integers, prints the first three in ascending order by three methods, then all four
   by compare and swap steps. The swaps overwrite the variables, so each later method first
   restores the values read. */
int main(void)
{
    int a = 0, b = 0, c = 0, d = 0; /* 0 where no read has set them yet, so that runs are reproducible */
    int a0, b0, c0, d0, t;

    printf("Entrez un entier a : ");
    scanf("%i", &a);
    printf("Entrez un entier b : ");
    scanf("%i", &b);
    printf("Entrez un entier c : ");
    scanf("%i", &c);
    printf("Entrez un entier d : ");
    scanf("%i", &d);
    a0 = a;
    b0 = b;
    c0 = c;
    d0 = d;

    /* These six tests do not exclude each other, so equal values print several lines: 1, 1, 2
       gives two and 1, 1, 1 gives six. */
    if (a <= b && b <= c)
        printf("%i, %i, %i\n", a, b, c);
    if (a <= c && c <= b)
        printf("%i, %i, %i\n", a, c, b);
    if (b <= a && a <= c)
        printf("%i, %i, %i\n", b, a, c);
    if (b <= c && c <= a)
        printf("%i, %i, %i\n", b, c, a);
    if (c <= a && a <= b)
        printf("%i, %i, %i\n", c, a, b);
    if (c <= b && b <= a)
        printf("%i, %i, %i\n", c, b, a);

    a = a0;
    b = b0;
    c = c0;
    d = d0;
    if (a > b) {
        t = a;
        a = b;
        b = t;
    }
    /* With a and b in order, c goes before, between or after them. */
    if (c <= a)
        printf("%i, %i, %i\n", c, a, b);
    else if (c <= b)
        printf("%i, %i, %i\n", a, c, b);
    else
        printf("%i, %i, %i\n", a, b, c);

    a = a0;
    b = b0;
    c = c0;
    d = d0;
    if (a > b) {
        t = a;
        a = b;
        b = t;
    }
    if (a > c) {
        t = a;
        a = c;
        c = t;
    }
    if (b > c) {
        t = b;
        b = c;
        c = t;
    }
    printf("%i, %i, %i\n", a, b, c);

    a = a0;
    b = b0;
    c = c0;
    d = d0;
    if (a > b) {
        t = a;
        a = b;
        b = t;
    }
    if (c > d) {
        t = c;
        c = d;
        d = t;
    }
    /* Each pair is in order, so the larger of b and d is the largest of all: 4, 3, 2, 1 has become
       3, 4, 1, 2 and now turns into 3, 2, 1, 4. */
    if (b > d) {
        t = b;
        b = d;
        d = t;
    }
    if (a > c) {
        t = a;
        a = c;
        c = t;
    }
    /* a is now the smallest and d the largest, so only the middle two can be out of order. */
    if (b > c) {
        t = b;
        b = c;
        c = t;
    }
    printf("%i, %i, %i, %i \n", a, b, c, d);
}
