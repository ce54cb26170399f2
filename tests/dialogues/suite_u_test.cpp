// The Cassini sequence, through the program's standard streams.
#include "runner.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using enum runner::Kind;

using runner::produces;

const std::string prompt = "Entrez un entier svp : ";

// The lines for i from 2 to n: 1 for an even index, -1 for an odd one.
std::string lines_up_to(std::int64_t n)
{
    std::string lines;
    for (std::int64_t i = 2; i <= n; ++i) {
        lines += 'u';
        lines += std::to_string(i);
        lines += i % 2 == 0 ? " vaut 1\n" : " vaut -1\n";
    }
    return lines;
}

using Run = runner::Case;

class SuiteU : public ::testing::TestWithParam<Run> {};

TEST_P(SuiteU, PrintsTheTerms)
{
    EXPECT_TRUE(produces("suite_u", GetParam().input, GetParam().output));
}

const std::vector<Run> runs = {
    Run{described, "n = 5", "5\n", prompt + "u2 vaut 1\nu3 vaut -1\nu4 vaut 1\nu5 vaut -1\n"},
    Run{described, "n = 2: one line", "2\n", prompt + "u2 vaut 1\n"}, Run{described, "n = 1: no line", "1\n", prompt},
    Run{described, "n = 0", "0\n", prompt}, Run{described, "n = minus 5", "-5\n", prompt},
    Run{described, "the lowest n", "-2147483648\n", prompt}, Run{implementer, "no n: no line", "", prompt},
    Run{implementer, "a letter: no n", "x\n", prompt},
    Run{described, "n in hexadecimal", "0x10\n", prompt + lines_up_to(16)},
    // From index 24 on the products wrap, and from 46 on the Fibonacci
    // numbers themselves.
    Run{described, "n = 60: wrapped products and wrapped Fibonacci numbers", "60\n", prompt + lines_up_to(60)}};

INSTANTIATE_CASES(SuiteU, SuiteU, runs);

TEST(Described_SuiteU, CountsTheIndexUpAcrossEveryNewDigit)
{
    // 1200000 lines, some 16 MB: the index gains a digit six times, and the
    // output buffer fills and empties many times over.
    EXPECT_TRUE(produces("suite_u", "1200000\n", prompt + lines_up_to(1200000)));
}

} // namespace
