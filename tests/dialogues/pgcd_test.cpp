// Both methods of the greatest common divisor, through the program's
// standard streams: the divisor and the count of each.
#include "runner.hpp"

#include <string>
#include <vector>

namespace {

using enum runner::Kind;

using runner::produces;

// The arguments follow the order of the output: divisor and count by subtractions, then divisor
// and count by Euclid. The two divisors are separate because their signs can differ, as for 0 and
// -7, where they are 7 and -7.
std::string results(const std::string& divisor_by_subtractions, const std::string& subtractions,
                    const std::string& divisor_by_euclid, const std::string& divisions)
{
    // Both prompts stand on one line because the typed answers are not part of the program's
    // output. The two spaces before b belong to the expected text.
    return "Entrez a svp : Entrez  b svp : "
           "Le PGCD de a et b vaut " +
           divisor_by_subtractions +
           ".\n"
           "L'algorithme par soustractions a necessite " +
           subtractions +
           " soustractions.\n"
           "Le PGCD de a et b vaut " +
           divisor_by_euclid +
           ".\n"
           "L'algorithme d'Euclide a necessite " +
           divisions + " divisions.\n";
}

using Run = runner::Case;

// An empty fixture that hands each row of the three tables to the single test below.
class Pgcd : public ::testing::TestWithParam<Run> {};

TEST_P(Pgcd, FindsTheDivisorAndCountsTheSteps)
{
    EXPECT_TRUE(produces("pgcd", GetParam().input, GetParam().output));
}

// The subtraction counts fit a pair (a, b) that becomes (b, |a - b|) until b is 0: 5 and 3 go
// through (3, 2), (2, 1), (1, 1) and (1, 0), so 4 steps. The division counts fit (b, a % b), where
// a smaller a costs one more step that only swaps the two: 12 and 18 take 3, 18 and 12 take 2. The
// remainder has the sign of the dividend, so Euclid can end on a negative divisor, as -2 for 4 and
// -6. With b = 0 at the start, both counts are 0 and a is the result.
const std::vector<Run> small_values = {Run{described, "12 and 18", "12\n18\n", results("6", "5", "6", "3")},
                                       Run{described, "18 and 12", "18\n12\n", results("6", "3", "6", "2")},
                                       Run{described, "1071 and 462", "1071\n462\n", results("21", "18", "21", "3")},
                                       Run{described, "5 and 3", "5\n3\n", results("1", "4", "1", "3")},
                                       Run{described, "1 and 100", "1\n100\n", results("1", "150", "1", "2")},
                                       Run{described, "9 and 9", "9\n9\n", results("9", "1", "9", "1")},
                                       Run{described, "minus 9 and minus 9", "-9\n-9\n", results("-9", "1", "-9", "1")},
                                       Run{described, "7 and 0", "7\n0\n", results("7", "0", "7", "0")},
                                       Run{described, "minus 7 and 0", "-7\n0\n", results("-7", "0", "-7", "0")},
                                       Run{described, "0 and 7", "0\n7\n", results("7", "2", "7", "1")},
                                       Run{described, "0 and minus 7", "0\n-7\n", results("7", "5", "-7", "1")},
                                       Run{described, "0 and 0", "0\n0\n", results("0", "0", "0", "0")},
                                       Run{described, "minus 4 and 6", "-4\n6\n", results("2", "8", "2", "3")},
                                       Run{described, "4 and minus 6", "4\n-6\n", results("2", "11", "-2", "3")},
                                       Run{described, "minus 6 and minus 4", "-6\n-4\n", results("2", "6", "-2", "2")}};

INSTANTIATE_CASES(SmallValues, Pgcd, small_values);

// Near the 32-bit limits, where the steps of 32-bit values would wrap.
const std::vector<Run> large_values = {
    Run{described, "neighbouring Fibonacci numbers", "1134903170\n1836311903\n", results("1", "89", "1", "45")},
    Run{mended, "1 and 2147483647: more subtractions than a 32-bit count holds", "1\n2147483647\n",
        results("1", "3221225470", "1", "2")},
    Run{mended, "0 and minus 2147483648: a magnitude of 2^31", "0\n-2147483648\n",
        results("2147483648", "5", "-2147483648", "1")},
    Run{described, "minus 2147483648 and 0", "-2147483648\n0\n", results("-2147483648", "0", "-2147483648", "0")},
    Run{mended, "minus 2147483647 and 3: the divisor divides both", "-2147483647\n3\n",
        results("1", "1073741830", "-1", "2")},
    Run{mended, "minus 2147483648 and minus 1: the remainder by minus 1", "-2147483648\n-1\n",
        results("1", "3221225474", "-1", "1")},
    Run{mended, "minus 1 and minus 2147483648: the remainder by minus 1 at the second division", "-1\n-2147483648\n",
        results("1", "3221225475", "-1", "2")},
    Run{mended, "minus 2147483648 and minus 2147483647", "-2147483648\n-2147483647\n",
        results("1", "3221225474", "-1", "2")},
    Run{described, "minus 2147483648 twice", "-2147483648\n-2147483648\n",
        results("-2147483648", "1", "-2147483648", "1")},
    Run{mended, "a common divisor of 2^30", "-2147483648\n1073741824\n",
        results("1073741824", "5", "1073741824", "1")}};

// The steps above can leave the 32-bit range even when both inputs fit: 0 and -2147483648 pass
// through a difference of 2^32. For 1 and 2147483647, three subtractions lower the larger value by
// 2, so 3 * 1073741823 + 1 = 3221225470 are needed.
INSTANTIATE_CASES(LargeValues, Pgcd, large_values);

// In "08" the leading 0 announces octal and 8 is no octal digit, so a is 0 and b takes the 8, with
// the same counts as 0 and 7 above. The letter x is not consumed, so the 12 after it is never
// reached. The last row is 30 and 18, and has no new line: the end of input must also end a
// number.
const std::vector<Run> reads = {
    Run{implementer, "no answer: both values are 0", "", results("0", "0", "0", "0")},
    Run{implementer, "a letter fails both reads", "x\n12\n", results("0", "0", "0", "0")},
    Run{described, "08 reads 0 and leaves 8 for b", "08\n", results("8", "2", "8", "1")},
    Run{described, "both values on one line, in hexadecimal", "0x1E 0x12", results("6", "4", "6", "3")}};

INSTANTIATE_CASES(Reads, Pgcd, reads);

} // namespace
