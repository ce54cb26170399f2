#!/usr/bin/env python3
"""Size in bytes of what allumettes prints for N matches, the computer
beginning, and the input ended after those two answers: every user turn
then repeats the computer's last move. Computed from the game's rules, not
from the program, by playing the moves and skipping, four moves at a time,
the long stretches where the heap keeps the same number of digits."""
import sys

OPENING = "Combien d'allumettes : Qui commence (0 pour l'ordi, 1 pour vous) : "


def computer_line(heap, move):
    return len(f"Il y a {heap} allumettes, j'en enleve {move}.\n")


def user_line(heap):
    return len(f"Il y a {heap} allumettes. Votre coup svp : ")


def truncated_remainder(a, b):
    r = abs(a) % b
    return -r if a < 0 else r


def size(matches):
    total = len(OPENING)
    heap, computer_turn, move = matches, True, 0
    while heap != 0:
        # Four moves from here take 2 and then 5 (or 5 and then 2) twice over:
        # the heap drops by 14, and the lines differ only in their numbers.
        if computer_turn and heap > 10**6:
            first = truncated_remainder(heap, 7) or 1
            if first in (2, 5):
                digits = len(str(heap - 14))
                low = 10 ** (digits - 1)
                blocks = (heap - 14 - low) // 14 if len(str(heap)) == digits else 0
                if blocks > 0:
                    second = 7 - first
                    per_block = (computer_line(0, first) + user_line(0) + computer_line(0, second) + user_line(0)
                                 - 4 * 1 + 4 * digits)
                    total += blocks * per_block
                    heap -= 14 * blocks
                    continue
        if computer_turn:
            move = truncated_remainder(heap, 7) or 1
            total += computer_line(heap, move)
        else:
            total += user_line(heap)  # no answer left: move stays the computer's last
        heap -= move
        computer_turn = not computer_turn
    return total + len("Vous avez gagne !" if computer_turn else "Vous avez perdu.")


if __name__ == "__main__":
    print(size(int(sys.argv[1])))
