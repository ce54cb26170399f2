// The matches game, played through its standard streams.
#include "runner.hpp"

#include <string>
#include <vector>

namespace {

using enum runner::Kind;

using runner::produces;

// Both prompts stand back to back because neither ends in a new line and typed answers are no part
// of the expected output. Every expected transcript starts with this text, even when no answer can
// be read.
const std::string opening = "Combien d'allumettes : Qui commence (0 pour l'ordi, 1 pour vous) : ";

// Takes the heap before the move and the move itself as text. Nothing is computed here, so each
// test spells out the numbers it expects instead of repeating the program's arithmetic.
std::string computer(const std::string& matches, const std::string& move)
{
    return "Il y a " + matches + " allumettes, j'en enleve " + move + ".\n";
}

// Has no new line at its end, so in a transcript the computer's next line or the closing message
// follows directly on the prompt.
std::string user(const std::string& matches)
{
    return "Il y a " + matches + " allumettes. Votre coup svp : ";
}

// Both endings speak to the user: whoever brings the heap to exactly 0 wins. With a heap of 0 from
// the start, the side due to play has lost, so the computer being due gives this message.
const std::string won = "Vous avez gagne !";
const std::string lost = "Vous avez perdu.";

using Game = runner::Case;

class Games : public ::testing::TestWithParam<Game> {};

TEST_P(Games, PlayAsDescribed)
{
    EXPECT_TRUE(produces("allumettes", GetParam().input, GetParam().output, 0));
}

// The computer's moves below are the remainder of the heap divided by 7, with the heap's sign, or
// 1 when that remainder is 0: 10 gives 3, 7 gives 1, -10 gives -3 and -14 gives 1. The user begins
// on any answer other than 0. A user's move is not limited to the heap: 8 taken from 5 leaves -3,
// and play goes on until the heap is exactly 0. Taking -1 from 2147483647 wraps to -2147483648,
// and 4294967295 is read as -1, so 5 becomes 6.
const std::vector<Game> games = {
    Game{described, "ten matches, the computer begins", "10\n0\n2\n",
         opening + computer("10", "3") + user("7") + computer("5", "5") + lost},
    Game{described, "ten matches, the user begins", "10\n1\n3\n6\n",
         opening + user("10") + computer("7", "1") + user("6") + won},
    Game{described, "input ends after the second answer: the last move is played again", "20\n0\n",
         opening + computer("20", "6") + user("14") + computer("8", "1") + user("7") + computer("6", "6") + lost},
    Game{implementer, "no answer at all: nothing set, so no matches and the computer to play", "", opening + won},
    Game{implementer, "a first answer that is no number fails both reads", "x\n3\n", opening + won},
    Game{implementer, "the user begins and no move can be read: the move starts at 0", "10\n1\n",
         opening + user("10") + computer("10", "3") + user("7") + computer("4", "4") + lost},
    Game{described, "zero matches, the computer due to play", "0\n0\n", opening + won},
    Game{described, "zero matches, the user due to play", "0\n1\n", opening + lost},
    Game{described, "one match, the computer begins", "1\n0\n", opening + computer("1", "1") + lost},
    Game{described, "one match, the user begins and takes it", "1\n1\n1\n", opening + user("1") + won},
    Game{described, "seven matches: the computer takes one", "7\n0\n6\n",
         opening + computer("7", "1") + user("6") + won},
    Game{described, "who-begins answer 2", "3\n2\n3\n", opening + user("3") + won},
    Game{described, "who-begins answer -1, then the sides alternate", "9\n-1\n1\n",
         opening + user("9") + computer("8", "1") + user("7") + computer("6", "6") + lost},
    Game{described, "who-begins answer 010 is eight", "3\n010\n3\n", opening + user("3") + won},
    Game{described, "a move of 0 changes nothing", "3\n1\n0\n", opening + user("3") + computer("3", "3") + lost},
    Game{described, "a negative move grows the heap", "3\n1\n-4\n",
         opening + user("3") + computer("7", "1") + user("6") + computer("5", "5") + lost},
    Game{described, "a move equal to the heap wins", "12\n1\n12\n", opening + user("12") + won},
    Game{described, "a move beyond the heap: the computer takes the negative rest", "5\n1\n8\n",
         opening + user("5") + computer("-3", "-3") + lost},
    Game{described, "a negative heap at the start", "-10\n0\n-7\n", opening + computer("-10", "-3") + user("-7") + won},
    Game{described, "a negative multiple of seven: the computer takes one", "-14\n0\n-15\n",
         opening + computer("-14", "1") + user("-15") + won},
    Game{described, "the lowest heap", "-2147483648\n0\n-2147483646\n",
         opening + computer("-2147483648", "-2") + user("-2147483646") + won},
    Game{described, "the highest heap", "2147483647\n0\n2147483646\n",
         opening + computer("2147483647", "1") + user("2147483646") + won},
    Game{described, "the heap wraps past the top of the 32-bit range", "2147483647\n1\n-1\n-2147483646\n",
         opening + user("2147483647") + computer("-2147483648", "-2") + user("-2147483646") + won},
    Game{implementer, "a move typed beyond the 32-bit range keeps its low 32 bits", "5\n1\n4294967295\n",
         opening + user("5") + computer("6", "6") + lost},
    Game{described, "hexadecimal and octal answers", "0x10\n1\n020\n", opening + user("16") + won},
    Game{described, "answers on one line, and a number glued to garbage", "10 1 3;",
         opening + user("10") + computer("7", "1") + user("6") + computer("5", "5") + lost}};

INSTANTIATE_CASES(Allumettes, Games, games);

TEST(Described_Allumettes, AnEndedInputPlaysALargeGameToItsEnd)
{
    // With no move to read, every user turn repeats the computer's last
    // move, so the heap comes 7 nearer to zero every two moves.
    runner::Result result = runner::run("allumettes", "1000000\n0\n");
    EXPECT_TRUE(runner::exits_with(result, 0));
    EXPECT_TRUE(runner::nothing_on_stderr(result));
    // 1000000 is 7 * 142857 + 1, so the computer takes 1; the user's turn repeats that 1, and
    // 999998 leaves a remainder of 6.
    EXPECT_TRUE(result.out.starts_with(opening + computer("1000000", "1") + user("999999") + computer("999998", "6")));
    // Only the two ends of this long output are compared. A failure shows its last 200 bytes at
    // most; the size check keeps the subtraction from wrapping below zero, which would make substr
    // throw.
    EXPECT_TRUE(result.out.ends_with(computer("6", "6") + lost))
        << runner::escaped(result.out.substr(result.out.size() > 200 ? result.out.size() - 200 : 0));
}

// A user at the prompts: each answer is typed only once its prompt is shown.
void play_ten_matches(runner::Dialogue::Through through)
{
    // A failed ASSERT returns from this helper only, not from the test that called it, so callers
    // should do nothing after it that relies on the game having been played.
    runner::Dialogue game("allumettes", through);
    ASSERT_TRUE(game.wait_for_ending("Combien d'allumettes : "));
    game.send("10\n");
    ASSERT_TRUE(game.wait_for_ending("Qui commence (0 pour l'ordi, 1 pour vous) : "));
    game.send("1\n");
    ASSERT_TRUE(game.wait_for_ending(user("10")));
    game.send("3\n");
    // The computer's reply and the next prompt are awaited together, since no input is needed
    // between them.
    ASSERT_TRUE(game.wait_for_ending(computer("7", "1") + user("6")));
    game.send("6\n");
    runner::Result result = game.finish();
    // The whole transcript is compared again at the end, which also catches extra output that the
    // waits on endings let through.
    EXPECT_TRUE(runner::same_bytes(opening + user("10") + computer("7", "1") + user("6") + won, result.out));
    EXPECT_TRUE(runner::exits_with(result, 0));
    EXPECT_TRUE(runner::nothing_on_stderr(result));
}

TEST(Streams_Allumettes, ShowsEachPromptBeforeWaitingThroughPipes)
{
    // Standard output to a pipe is usually block buffered, so a prompt shows up here only if the
    // program flushes it before reading.
    play_ten_matches(runner::Dialogue::Through::pipes);
}

TEST(Described_Allumettes, ShowsEachPromptBeforeWaitingOnATerminal)
{
    // The same transcript is expected as through pipes, so the result must hold no echo of the
    // typed answers.
    play_ten_matches(runner::Dialogue::Through::terminal);
}

TEST(Streams_Allumettes, EndOfInputTypedOnATerminalEndsTheAnswers)
{
    runner::Dialogue game("allumettes", runner::Dialogue::Through::terminal);
    ASSERT_TRUE(game.wait_for_ending("Combien d'allumettes : "));
    game.send("20\n");
    // The end of the prompt is enough, as the wait looks only at how the output ends.
    ASSERT_TRUE(game.wait_for_ending("pour vous) : "));
    game.send("0\n");
    // Input must end only once this prompt is out, so that the two earlier answers have been read
    // and just the moves are missing.
    ASSERT_TRUE(game.wait_for_ending(user("14")));
    game.end_input();
    runner::Result result = game.finish();
    // The user's turns repeat the computer's last move: 14 less 6 leaves 8, the computer takes 1,
    // and 7 less 1 leaves the 6 that it takes to win.
    EXPECT_TRUE(runner::same_bytes(opening + computer("20", "6") + user("14") + computer("8", "1") + user("7") +
                                       computer("6", "6") + lost,
                                   result.out));
    EXPECT_TRUE(runner::exits_with(result, 0));
}

} // namespace
