// allumettes: a game of matches against the computer. Whoever takes the
// last match, leaving the heap at exactly zero, wins. The computer leaves a
// multiple of seven when it can; the user's moves are taken as typed.
#include "console/console.hpp"

#include <cstdint>

int main()
{
    using namespace console;
    Streams io;
    std::int32_t matches = 0;
    std::int32_t turn = 0; // 0: the computer plays next; anything else: the user
    std::int32_t move = 0;

    io.print("Combien d'allumettes : ");
    io.read(matches);
    io.print("Qui commence (", 0, " pour l'ordi, ", 1, " pour vous) : ");
    io.read(turn);

    while (matches != 0) {
        if (turn == 0) {
            move = truncating_remainder(matches, 7);
            if (move == 0)
                move = 1;
            io.print("Il y a ", matches, " allumettes, j'en enleve ", move, ".\n");
        } else {
            // A failed read keeps the last move, which is then played again.
            io.print("Il y a ", matches, " allumettes. Votre coup svp : ");
            io.read(move);
        }
        matches = wrapping_sub(matches, move);
        turn = turn == 0 ? 1 : 0;
    }

    io.print(turn == 0 ? "Vous avez gagne !" : "Vous avez perdu.");
    return io.finish();
}
