/* sommes with a fault of a first course: the last line lacks its final new line. */
#include <stdio.h>

int main(void)
{
    int count = 10, index = 1, sum = 0;
    float harmonic = 0;

    while (index <= count) {
        sum = sum + index;
        harmonic = harmonic + 1.0f / (float)index;
        index = index + 1;
    }
    printf("La somme des %d premiers entiers est : %d\n", count, sum);
    printf("La somme des %d premiers termes de la serie harmonique vaut : %f", count, harmonic);
}
