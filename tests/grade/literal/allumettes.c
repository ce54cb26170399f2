/* A literal stdio version of allumettes, a fixture for the grader's tests; build it with -fwrapv. */
#include <stdio.h>

int main(void)
{
    int matches = 0, turn = 0, move = 0; /* 0 where no read has set them yet, so that runs are reproducible */

    printf("Combien d'allumettes : ");
    scanf("%i", &matches);
    printf("Qui commence (%i pour l'ordi, %i pour vous) : ", 0, 1);
    scanf("%i", &turn);
    while (matches != 0) {
        if (turn == 0) {
            move = matches % 7;
            if (move == 0)
                move = 1;
            printf("Il y a %i allumettes, j'en enleve %i.\n", matches, move);
        } else {
            printf("Il y a %i allumettes. Votre coup svp : ", matches);
            scanf("%i", &move);
        }
        matches = matches - move;
        if (turn == 0)
            turn = 1;
        else
            turn = 0;
    }
    if (turn == 0)
        printf("Vous avez gagne !");
    else
        printf("Vous avez perdu.");
    return 0;
}
