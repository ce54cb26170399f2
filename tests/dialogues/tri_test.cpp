// The four sorting methods, through the program's standard streams.
#include "runner.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using enum runner::Kind;

using runner::produces;

// Feeds four integers to the program tri and checks its output against text assembled here. The
// expected text is the four prompts in a row, then one line of a, b, c in order for each time
// methods 1 to 3 print it, then one line with all four values. three() and four() format those
// lines and times() repeats them. A table covers chosen inputs, and a last test builds the same
// kind of text for every arrangement of three values over four places.
const std::string prompts = "Entrez un entier a : Entrez un entier b : Entrez un entier c : Entrez un entier d : ";

std::string three(std::int32_t a, std::int32_t b, std::int32_t c)
{
    return std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + "\n";
}

std::string four(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
{
    // Unlike the line from three(), this one has a space before its newline, and the comparison
    // depends on it.
    return std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + ", " + std::to_string(d) + " \n";
}

std::string times(int count, const std::string& line)
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += line;
    return lines;
}

using Run = runner::Case;

class Tri : public ::testing::TestWithParam<Run> {};

TEST_P(Tri, SortsAsDescribed)
{
    EXPECT_TRUE(produces("tri", GetParam().input, GetParam().output));
}

// The count given to times() is method 1's lines plus one each for methods 2 and 3: 1 + 2 = 3
// without ties, 2 + 2 = 4 with one equal pair, 6 + 2 = 8 with three equal values. Only a, b and c
// count for ties, so a d equal to one of them changes nothing there.
const std::vector<Run> runs = {
    Run{described, "3 1 2 0", "3\n1\n2\n0\n", prompts + times(3, three(1, 2, 3)) + four(0, 1, 2, 3)},
    Run{described, "already in order", "1\n2\n3\n4\n", prompts + times(3, three(1, 2, 3)) + four(1, 2, 3, 4)},
    Run{described, "in reverse order", "4\n3\n2\n1\n", prompts + times(3, three(2, 3, 4)) + four(1, 2, 3, 4)},
    Run{described, "two equal values first: method 1 prints its line twice", "1\n1\n2\n5\n",
        prompts + times(4, three(1, 1, 2)) + four(1, 1, 2, 5)},
    Run{described, "two equal values last", "2\n1\n1\n0\n", prompts + times(4, three(1, 1, 2)) + four(0, 1, 1, 2)},
    Run{described, "three equal values: method 1 prints its line six times", "2\n2\n2\n2\n",
        prompts + times(8, three(2, 2, 2)) + four(2, 2, 2, 2)},
    Run{described, "negative values", "5\n-3\n0\n4\n", prompts + times(3, three(-3, 0, 5)) + four(-3, 0, 4, 5)},
    Run{described, "the extremes of the 32-bit range", "2147483647\n-2147483648\n0\n-2147483648\n",
        prompts + times(3, three(-2147483648, 0, 2147483647)) + four(-2147483648, -2147483648, 0, 2147483647)},
    Run{described, "d smallest", "7\n8\n9\n-2147483648\n",
        prompts + times(3, three(7, 8, 9)) + four(-2147483648, 7, 8, 9)},
    Run{described, "08 reads 0 and leaves 8 for b", "08\n5\n6\n",
        prompts + times(3, three(0, 5, 8)) + four(0, 5, 6, 8)},
    Run{implementer, "a letter fails every read: the prompts follow one another", "x\n1\n2\n3\n",
        prompts + times(8, three(0, 0, 0)) + four(0, 0, 0, 0)},
    Run{implementer, "input that ends early leaves the rest at 0", "5\n-1\n",
        prompts + times(3, three(-1, 0, 5)) + four(-1, 0, 0, 5)},
    Run{described, "all four on one line", "4 3 2 1", prompts + times(3, three(2, 3, 4)) + four(1, 2, 3, 4)}};

INSTANTIATE_CASES(Tri, Tri, runs);

// Every arrangement of four values taken from three, ties included: methods
// 2 to 4 print the values in increasing order, and method 1 prints the
// ordered three once, twice or six times, by the number of equal values.
TEST(Described_Tri, SortsEveryArrangementWithAndWithoutTies)
{
    const std::int32_t values[] = {-1, 0, 7};
    for (std::int32_t a : values)
        for (std::int32_t b : values)
            for (std::int32_t c : values)
                for (std::int32_t d : values) {
                    // Sorted copies, because a, b, c and d must keep their original order for the
                    // input and the tie count.
                    std::array<std::int32_t, 3> abc{a, b, c};
                    std::array<std::int32_t, 4> abcd{a, b, c, d};
                    std::sort(abc.begin(), abc.end());
                    std::sort(abcd.begin(), abcd.end());
                    // The sum is 0, 1 or 3 but never 2, since two equal pairs force the third: -1,
                    // -1, 7 gives 1 and 7, 7, 7 gives 3. The last branch below therefore means
                    // three equal values.
                    int equal_pairs = (a == b) + (b == c) + (a == c);
                    int first_method_lines = equal_pairs == 0 ? 1 : equal_pairs == 1 ? 2 : 6;
                    std::string ordered = three(abc[0], abc[1], abc[2]);
                    std::string input = std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                                        std::to_string(d) + "\n";
                    // The 2 added stands for the lines of methods 2 and 3, which ties do not
                    // multiply.
                    EXPECT_TRUE(produces("tri", input,
                                         prompts + times(first_method_lines + 2, ordered) +
                                             four(abcd[0], abcd[1], abcd[2], abcd[3])));
                }
}

} // namespace
