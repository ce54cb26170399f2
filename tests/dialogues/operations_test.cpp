// The four operations, on two integers and then on two reals, through the
// program's standard streams.
#include "runner.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using enum runner::Kind;

using runner::produces;

// Both halves of the program's output open with this text, so integers and reals each start from
// it, and a full expected output is one followed directly by the other. It has to stay above
// plain_reals, plain_integers and the tables: objects at namespace scope in one file are
// initialised in the order of their definitions, and those are built from this string before any
// test runs.
const std::string prompt = "Bonjour, entrez deux nombres a et b svp: ";

// The six lines on the integers, from the prompt for them on.
std::string integers(const std::string& sum, const std::string& difference, const std::string& product,
                     const std::string& quotient, const std::string& remainder, const std::string& real_quotient)
{
    // Each argument is the text expected on the screen, not a number to format, so a fault in the
    // program's arithmetic cannot be repeated here. The last new line matters: the second prompt
    // comes right after it.
    return prompt + "a+b vaut " + sum + "\n" + "a-b vaut " + difference + "\n" + "axb vaut " + product + "\n" +
           "Le quotient dans la division euclidienne de a par b vaut " + quotient + "\n" +
           "Le reste dans la division euclidienne de a par b vaut " + remainder + "\n" +
           "Le quotient de a par b vaut " + real_quotient + "\n";
}

// The four lines on the reals, from the prompt for them on; no final new line.
std::string reals(const std::string& sum, const std::string& difference, const std::string& product,
                  const std::string& quotient)
{
    // With no new line after the quotient, this half can only come last in an expected output.
    return prompt + "a+b vaut " + sum + "\n" + "a-b vaut " + difference + "\n" + "axb vaut " + product + "\n" +
           "a/b vaut " + quotient;
}

// Reals chosen so that the second half is known: 1.5 and 0.5.
const std::string plain_reals = reals("2.000000", "1.000000", "0.750000", "3.000000");

// How printf prints the NaN of 0 divided by 0 on this machine ("-nan" where
// the division gives a NaN with its sign bit set).
std::string nan_text()
{
    // Volatile makes the compiler divide at run time. A quotient folded during compilation could
    // carry another sign bit than the one the processor gives, and the text would then differ by
    // its minus sign.
    volatile float zero = 0;
    char text[16];
    // The division is done in single precision and only its result is widened, as %f takes a
    // double.
    std::snprintf(text, sizeof text, "%f", static_cast<double>(zero / zero));
    return text;
}

using Run = runner::Case;

// The fixture holds no state. It only gives the one test body below its parameter, and the three
// tables of this file all run through it.
class Operations : public ::testing::TestWithParam<Run> {};

TEST_P(Operations, PrintAsDescribed)
{
    // The whole input is given at once and the whole output is compared, so one wrong character in
    // either half fails the run.
    EXPECT_TRUE(produces("operations", GetParam().input, GetParam().output));
}

// These rows vary the integers and, but for one, keep 1.5 and 0.5 as the reals. Quotient and
// remainder satisfy a = b * q + r, even for b = 0: -7 by 2 gives -3 and -1, and 5 by 0 gives 0 and
// 5. Results wrap modulo 2^32: 65536 * 65537 is 2^32 + 65536, which leaves 65536. For 16777219 by
// 7, the dividend first rounds to 16777220 as a float and the quotient to 2396745.75; dividing in
// double precision and rounding afterwards would give 2396745.5.
const std::vector<Run> integer_runs = {
    Run{described, "7 and 2", "7 2\n1.5 0.5\n", integers("9", "5", "14", "3", "1", "3.500000") + plain_reals},
    Run{described, "minus 7 and 2: truncated toward zero", "-7 2\n1.5 0.5\n",
        integers("-5", "-9", "-14", "-3", "-1", "-3.500000") + plain_reals},
    Run{described, "7 and minus 2: the remainder has the sign of a", "7 -2\n1.5 0.5\n",
        integers("5", "9", "-14", "-3", "1", "-3.500000") + plain_reals},
    Run{described, "minus 7 and minus 2", "-7 -2\n1.5 0.5\n",
        integers("-9", "-5", "14", "3", "-1", "3.500000") + plain_reals},
    Run{described, "1 and 3", "1 3\n1.5 0.5\n", integers("4", "-2", "3", "0", "1", "0.333333") + plain_reals},
    Run{described, "2 and 3: the real quotient is rounded", "2 3\n1.5 0.5\n",
        integers("5", "-1", "6", "0", "2", "0.666667") + plain_reals},
    Run{described, "22 and 7", "22 7\n1.5 0.5\n", integers("29", "15", "154", "3", "1", "3.142857") + plain_reals},
    Run{described, "16777217 becomes 16777216 as a real", "16777217 1\n1.5 0.5\n",
        integers("16777218", "16777216", "16777217", "16777217", "0", "16777216.000000") + plain_reals},
    Run{described, "both integers become reals before a single precision division", "16777219 7\n1 1\n",
        integers("16777226", "16777212", "117440533", "2396745", "4", "2396745.750000") +
            reals("2.000000", "0.000000", "1.000000", "1.000000")},
    Run{described, "the sum wraps past the largest integer", "2147483647 1\n1.5 0.5\n",
        integers("-2147483648", "2147483646", "2147483647", "2147483647", "0", "2147483648.000000") + plain_reals},
    Run{described, "the difference and the product wrap", "-2147483648 2\n1.5 0.5\n",
        integers("-2147483646", "2147483646", "0", "-1073741824", "0", "-1073741824.000000") + plain_reals},
    Run{described, "the product keeps its low 32 bits", "65536 65537\n1.5 0.5\n",
        integers("131073", "-1", "65536", "0", "65536", "0.999985") + plain_reals},
    Run{implementer, "a positive number by 0: quotient 0, remainder a, infinity", "5 0\n1.5 0.5\n",
        integers("5", "5", "0", "0", "5", "inf") + plain_reals},
    Run{implementer, "a negative number by 0", "-5 0\n1.5 0.5\n",
        integers("-5", "-5", "0", "0", "-5", "-inf") + plain_reals},
    Run{implementer, "0 by 0", "0 0\n1.5 0.5\n", integers("0", "0", "0", "0", "0", nan_text()) + plain_reals},
    Run{implementer, "the lowest integer by minus 1: the quotient wraps and nothing stops", "-2147483648 -1\n1.5 0.5\n",
        integers("2147483647", "-2147483647", "-2147483648", "-2147483648", "0", "2147483648.000000") + plain_reals},
    Run{described, "hexadecimal and octal integers", "0x1F 010\n1.5 0.5\n",
        integers("39", "23", "248", "3", "7", "3.875000") + plain_reals},
    Run{described, "a capital X and digits of either case read hexadecimal", "0X1F -0Xa\n1.5 0.5\n",
        integers("21", "41", "-310", "-3", "1", "-3.100000") + plain_reals},
    Run{described, "white space of every kind before each number", "\t7\v\f2\r\n \t1.5\v0.5\n",
        integers("9", "5", "14", "3", "1", "3.500000") + plain_reals}};

// A table is only data until it is tied to the fixture, so a new table needs a line like this one.
INSTANTIATE_CASES(Integers, Operations, integer_runs);

// The first half for the answer "7 2", shared by the runs that vary only what follows it. It must
// be defined before the tables that use it.
const std::string plain_integers = integers("9", "5", "14", "3", "1", "3.500000");

// The expected digits are those of single precision. 16777216 + 1 has no float of its own and goes
// back to 16777216; 1e20 is stored as 100000002004087734272, hence the odd digits of its double,
// and its square passes the largest float. -0.25 divided by infinity keeps its sign as -0.000000.
// In the halfway case the even digit can lie on either side: 1.0078125 prints as 1.007812, but
// -0.9921875 as -0.992188.
const std::vector<Run> real_runs = {
    Run{described, "0.1 and 0.2", "7 2\n0.1 0.2\n",
        plain_integers + reals("0.300000", "-0.100000", "0.020000", "0.500000")},
    Run{described, "16777216 and 1: the sum is rounded back", "7 2\n16777216 1\n",
        plain_integers + reals("16777216.000000", "16777215.000000", "16777216.000000", "16777216.000000")},
    Run{described, "minus 5 and 0: a negative zero product and a negative infinity", "7 2\n-5 0\n",
        plain_integers + reals("-5.000000", "-5.000000", "-0.000000", "-inf")},
    Run{described, "0 and 0", "7 2\n0 0\n", plain_integers + reals("0.000000", "0.000000", "0.000000", nan_text())},
    Run{described, "1e20 times 1e20 is an infinity", "7 2\n1e20 1e20\n",
        plain_integers + reals("200000004008175468544.000000", "0.000000", "inf", "1.000000")},
    Run{implementer, "exponents, signs and infinities as typed", "7 2\n-2.5e-1 inf\n",
        plain_integers + reals("inf", "-inf", "-inf", "-0.000000")},
    Run{described, "zeros between the point and the first digit", "7 2\n0.05 -0.003\n",
        plain_integers + reals("0.047000", "0.053000", "-0.000150", "-16.666666")},
    Run{described, "exponents with a sign, and a capital E", "7 2\n5e-1 2.5E+1\n",
        plain_integers + reals("25.500000", "-24.500000", "12.500000", "0.020000")},
    // 2^-7 = 0.0078125 lies exactly halfway between 0.007812 and 0.007813.
    Run{described, "a real exactly halfway between two printed values goes to the even one", "7 2\n0.0078125 1\n",
        plain_integers + reals("1.007812", "-0.992188", "0.007812", "0.007812")}};

INSTANTIATE_CASES(Reals, Operations, real_runs);

// What a read leaves behind decides the later values. In "7 2.5" the second integer stops at the
// point, so the reals are .5 and 3, and their sum is 3.5. A letter stays in the input and fails
// each later read, while a lone sign is consumed: after "- 4 3 1 2" the second integer is skipped,
// and the reals take 4 and 3, giving 7 and 12. Had b been read, it would have taken the 4. A value
// that is not read counts as 0.
const std::vector<Run> failed_reads = {
    Run{described, "what the first read leaves is read by the second", "7 2.5\n3\n",
        integers("9", "5", "14", "3", "1", "3.500000") + reals("3.500000", "-2.500000", "1.500000", "0.166667")},
    Run{described, "a second point ends the first real and begins the second", "7 2\n1.5.25\n",
        plain_integers + reals("1.750000", "1.250000", "0.375000", "6.000000")},
    Run{implementer, "a decimal comma ends the first real and fails the second", "7 2\n1,5\n",
        plain_integers + reals("1.000000", "1.000000", "0.000000", "inf")},
    Run{implementer, "no answer at all: every value is 0", "",
        integers("0", "0", "0", "0", "0", nan_text()) + reals("0.000000", "0.000000", "0.000000", nan_text())},
    Run{implementer, "a letter fails every read", "x 1 2\n",
        integers("0", "0", "0", "0", "0", nan_text()) + reals("0.000000", "0.000000", "0.000000", nan_text())},
    Run{implementer, "one integer only: b stays 0, and the reals fail at end of input", "6\n",
        integers("6", "6", "0", "0", "6", "inf") + reals("0.000000", "0.000000", "0.000000", nan_text())},
    Run{implementer, "a lone sign fails the first integer, and the second is not read", "- 4 3 1 2\n",
        integers("0", "0", "0", "0", "0", nan_text()) + reals("7.000000", "1.000000", "12.000000", "1.333333")},
    Run{implementer, "a sign and another sign fail the first real, and the second is not read", "1 2\n+-5\n",
        integers("3", "-1", "2", "0", "1", "0.500000") + reals("0.000000", "0.000000", "0.000000", nan_text())}};

INSTANTIATE_CASES(FailedReads, Operations, failed_reads);

// A user at the prompts: the second prompt is shown once the six lines are,
// and the number left over from the first answer is not asked for again.
TEST(Described_Operations, WaitsOnlyForWhatTheFirstAnswerDidNotGive)
{
    // The same input as the first run of failed_reads, but sent in two parts, which shows when the
    // program waits and not only what it prints.
    runner::Dialogue dialogue("operations", runner::Dialogue::Through::terminal);
    // Nothing is sent before the prompt has appeared, which proves that it is shown before the
    // first wait. A failed assertion ends the test here, as the later steps would have no meaning.
    ASSERT_TRUE(dialogue.wait_for_ending(prompt));
    dialogue.send("7 2.5\n");
    // The 3 has not been sent yet, so the six lines and the second prompt must be visible while
    // the program still lacks its last number.
    ASSERT_TRUE(dialogue.wait_for_ending("Le quotient de a par b vaut 3.500000\n" + prompt));
    dialogue.send("3\n");
    runner::Result result = dialogue.finish();
    // Only the end is compared, since the earlier steps have checked the start. The values come
    // from a = 0.5, left over from the first answer, and b = 3: 0.5 / 3 prints as 0.166667.
    EXPECT_TRUE(result.out.ends_with("a+b vaut 3.500000\na-b vaut -2.500000\naxb vaut 1.500000\na/b vaut 0.166667"))
        << runner::escaped(result.out);
}

} // namespace
