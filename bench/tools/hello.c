/* The anchor of the start-up benchmarks: a C program that prints one line. */
#include <stdio.h>

int main(void)
{
    puts("Bonjour");
    return 0;
}
