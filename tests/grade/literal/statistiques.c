/* A literal stdio version of statistiques, a fixture for the grader's tests; build it with -fwrapv. */
#include <stdio.h>

/* Gathers counts of bytes, capitals, digits and lines, and the longest line's length, in a single
   pass over standard input, and prints them at its end. */
int main(void)
{
    int characters = 0, capitals = 0, digits = 0, lines = 0, longest = 0, current = 0;
    int c;
    signed char v;

    c = getchar();
    while (c != EOF) {
        v = (signed char)c;
        characters = characters + 1;
        current = current + 1;
        if (v > 64 && v <= 90)
            capitals = capitals + 1;
        if (v > 47 && v <= 57)
            digits = digits + 1;
        if (v == 10) {
            lines = lines + 1;
            /* current already includes the newline, which the length leaves out: "ab\n" gives 3 -
               1 = 2. */
            if (current > longest)
                longest = current - 1;
            current = 0;
        }
        c = getchar();
    }
    if (current > longest)
        longest = current;
    /* A last line without a newline still counts; empty input has none. */
    if (current > 0)
        lines = lines + 1;
    printf("nb_char : %i\n", characters);
    printf("nb_maj : %i\n", capitals);
    printf("nb_chiffre : %i\n", digits);
    printf("nb_ligne : %i\n", lines);
    printf("ligne_long : %i\n", longest);
}
