/* A literal stdio version of operations, a fixture for the grader's tests; build it with -fwrapv. */
#include <stdio.h>

int main(void)
{
    int a = 0, b = 0; /* 0 where no read has set them yet, so that runs are reproducible */
    float x = 0, y = 0;
    int q;

    printf("Bonjour, entrez deux nombres a et b svp: ");
    scanf("%i%i", &a, &b);
    printf("a+b vaut %i\n", a + b);
    printf("a-b vaut %i\n", a - b);
    printf("axb vaut %i\n", a * b);
    /* the machine stops on a division by 0 and on -2147483648 / -1: 0 and the wrapped -a stand for them */
    if (b == 0)
        q = 0;
    else if (b == -1)
        q = -a;
    else
        q = a / b;
    printf("Le quotient dans la division euclidienne de a par b vaut %i\n", q);
    printf("Le reste dans la division euclidienne de a par b vaut %i\n", a - q * b);
    printf("Le quotient de a par b vaut %f\n", (float)a / (float)b);
    printf("Bonjour, entrez deux nombres a et b svp: ");
    scanf("%f%f", &x, &y);
    printf("a+b vaut %f\n", x + y);
    printf("a-b vaut %f\n", x - y);
    printf("axb vaut %f\n", x * y);
    printf("a/b vaut %f", x / y);
}
