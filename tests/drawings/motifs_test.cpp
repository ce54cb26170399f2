// The rectangle and the triangle of letters x, drawn through the standard
// streams.
#include "runner.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace {

using enum runner::Kind;

using runner::produces;

// Checks the program motifs, which reads x and y and draws a rectangle of x lines of y letters, an
// empty line, then a triangle of x lines. The expected text starts with both prompts, and the
// second has two spaces before its y. The empty line between the figures is expected even when x
// draws nothing. A table covers small and odd sizes, one test walks through a large triangle, and
// the last holds a dialogue to see when the prompts appear.
const std::string prompts = "Entrez x svp : Entrez  y svp : ";

// One line of a figure: spaces, then letters x, then the new line.
std::string line(std::size_t spaces, std::size_t letters)
{
    // Both counts are unsigned, so a caller must not let a subtraction go below zero: it would
    // wrap to a huge length.
    return std::string(spaces, ' ') + std::string(letters, 'x') + "\n";
}

// The triangle depends on x alone, so every case with x = 3 can share this one whatever its y.
const std::string triangle_of_3 = line(2, 1) + line(1, 3) + line(0, 5);

using Drawing = runner::Case;

class Drawings : public ::testing::TestWithParam<Drawing> {};

TEST_P(Drawings, DrawAsDescribed)
{
    EXPECT_TRUE(produces("motifs", GetParam().input, GetParam().output));
}

// In the cases with x = 3 and no letters, three newlines are the empty rectangle lines and the
// fourth is the separator. When x is zero, negative or unread, only the separator follows the
// prompts.
const std::vector<Drawing> drawings = {
    Drawing{described, "three lines of four letters", "3\n4\n",
            prompts + "xxxx\nxxxx\nxxxx\n" + "\n" + "  x\n xxx\nxxxxx\n"},
    Drawing{described, "one line of one letter", "1\n1\n", prompts + "x\n\nx\n"},
    Drawing{described, "one line of seven letters", "1\n7\n", prompts + line(0, 7) + "\n" + line(0, 1)},
    Drawing{described, "no line for x = 0, whatever y", "0\n5\n", prompts + "\n"},
    Drawing{described, "no line for a negative x", "-3\n4\n", prompts + "\n"},
    Drawing{described, "no line for the lowest x and the highest y", "-2147483648\n2147483647\n", prompts + "\n"},
    Drawing{described, "y = 0: empty rectangle lines, the whole triangle", "3\n0\n",
            prompts + "\n\n\n" + "\n" + triangle_of_3},
    Drawing{described, "a negative y draws like y = 0", "3\n-2147483648\n", prompts + "\n\n\n" + "\n" + triangle_of_3},
    Drawing{described, "sizes in octal and hexadecimal", "03\n0x4\n", prompts + "xxxx\nxxxx\nxxxx\n\n" + triangle_of_3},
    Drawing{described, "010 is eight lines", "010\n1\n",
            prompts + "x\nx\nx\nx\nx\nx\nx\nx\n" + "\n" + line(7, 1) + line(6, 3) + line(5, 5) + line(4, 7) +
                line(3, 9) + line(2, 11) + line(1, 13) + line(0, 15)},
    Drawing{described, "both sizes on one line", "3 4", prompts + "xxxx\nxxxx\nxxxx\n\n" + triangle_of_3},
    Drawing{implementer, "no input: neither size is set", "", prompts + "\n"},
    Drawing{implementer, "x not a number: y cannot be read either", "a\n4\n", prompts + "\n"},
    Drawing{implementer, "y not a number: y stays 0", "3\nb\n", prompts + "\n\n\n\n" + triangle_of_3},
    Drawing{described, "rectangle lines longer than the output buffer", "3\n300000\n",
            prompts + line(0, 300000) + line(0, 300000) + line(0, 300000) + "\n" + triangle_of_3}};

INSTANTIATE_CASES(Motifs, Drawings, drawings);

// A triangle large enough that its lines are split across many buffers:
// every line is checked against the formulas, x - line spaces then
// 2 * line - 1 letters.
TEST(Described_Motifs, DrawsALargeTriangleLineByLine)
{
    // With y = 0 the rectangle shrinks to 1500 bare newlines, which leaves nearly all the output
    // to the triangle.
    const std::size_t x = 1500;
    runner::Result result = runner::run("motifs", std::to_string(x) + "\n0\n");
    ASSERT_EQ(result.signal, 0);
    ASSERT_TRUE(runner::nothing_on_stderr(result));
    // This has to be fatal: it proves that the output reaches the offset computed next, and
    // compare() throws if its start lies past the end.
    ASSERT_TRUE(result.out.starts_with(prompts + std::string(x, '\n') + "\n"));
    // The offset skips the prompts, the x rectangle newlines and the separator, and so points at
    // the first triangle line.
    std::size_t at = prompts.size() + x + 1;
    for (std::size_t number = 1; number <= x; ++number) {
        std::string expected = line(x - number, 2 * number - 1);
        // If the output stops short, compare() sees fewer bytes than expected and returns nonzero,
        // so a cut line fails here as well.
        ASSERT_EQ(result.out.compare(at, expected.size(), expected), 0) << "triangle line " << number;
        at += expected.size();
    }
    // Every line has matched by now, so this only catches extra bytes after the last one.
    EXPECT_EQ(at, result.out.size());
}

TEST(Streams_Motifs, ShowsEachPromptBeforeWaiting)
{
    runner::Dialogue motifs("motifs", runner::Dialogue::Through::pipes);
    // Nothing is sent until the prompt has arrived. Sending first would let a prompt held back
    // until the end of the program pass.
    ASSERT_TRUE(motifs.wait_for_ending("Entrez x svp : "));
    motifs.send("2\n");
    ASSERT_TRUE(motifs.wait_for_ending("Entrez x svp : Entrez  y svp : "));
    motifs.send("3\n");
    runner::Result result = motifs.finish();
    EXPECT_TRUE(runner::same_bytes(prompts + "xxx\nxxx\n\n x\nxxx\n", result.out));
    EXPECT_TRUE(runner::exits_with(result, 0));
}

} // namespace
