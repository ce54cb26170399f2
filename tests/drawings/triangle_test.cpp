// The triangle of binomial coefficients, printed through the standard
// streams.
#include "runner.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using enum runner::Kind;

using runner::produces;

const std::string prompt = "Bonjour, jusqu'a quelle ligne voulez-vous aller : ";

// An unsigned 128-bit value in decimal, right-aligned in six columns as
// "%6i" prints a value, wider values whole.
std::string field(unsigned __int128 value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return std::string(digits.size() < 6 ? 6 - digits.size() : 0, ' ') + digits;
}

// The whole expected output down to row last, for rows whose coefficients
// fit in 128 bits (up to row 131): each row indented by 3 * (last - row)
// spaces, then its coefficients C(row, 0) to C(row, row).
std::string expected_triangle(int last)
{
    std::string out = prompt;
    std::vector<unsigned __int128> row;
    for (int n = 0; n <= last; ++n) {
        row.push_back(1);
        for (int k = n - 1; k > 0; --k)
            row[k] += row[k - 1];
        out += std::string(static_cast<std::size_t>(3 * (last - n)), ' ');
        for (unsigned __int128 coefficient : row)
            out += field(coefficient);
        out += "\n";
    }
    return out;
}

// The last line of an output.
std::string last_line(const std::string& out)
{
    std::size_t start = out.rfind('\n', out.size() - 2);
    return out.substr(start + 1);
}

using Triangle = runner::Case;

class Triangles : public ::testing::TestWithParam<Triangle> {};

TEST_P(Triangles, PrintAsDescribed)
{
    EXPECT_TRUE(produces("triangle", GetParam().input, GetParam().output));
}

const std::vector<Triangle> triangles = {
    Triangle{described, "down to row 4", "4\n",
             prompt + std::string(12, ' ') + "     1\n" + std::string(9, ' ') + "     1     1\n" + std::string(6, ' ') +
                 "     1     2     1\n" + std::string(3, ' ') + "     1     3     3     1\n" +
                 "     1     4     6     4     1\n"},
    Triangle{described, "row 0 alone, without indent", "0\n", prompt + "     1\n"},
    Triangle{described, "row 0 indented by three single spaces", "1\n", prompt + "   " + "     1\n" + "     1     1\n"},
    Triangle{described, "hexadecimal 0x2", "0x2\n",
             prompt + "      " + "     1\n" + "   " + "     1     1\n" + "     1     2     1\n"},
    Triangle{described, "a negative last row: no row at all", "-1\n", prompt},
    Triangle{described, "the lowest last row", "-2147483648\n", prompt},
    Triangle{implementer, "no input: one row", "", prompt + "     1\n"},
    Triangle{implementer, "not a number: one row", "douze\n", prompt + "     1\n"}};

INSTANTIATE_CASES(TriangleRows, Triangles, triangles);

class WholeTriangles : public ::testing::TestWithParam<int> {};

TEST_P(WholeTriangles, HoldTheExactCoefficients)
{
    int last = GetParam();
    EXPECT_TRUE(produces("triangle", std::to_string(last) + "\n", expected_triangle(last)));
}

std::string down_to(const ::testing::TestParamInfo<int>& info)
{
    return "DownToRow" + std::to_string(info.param);
}

// 29, the last row that a 32-bit product computes exactly; from row 30 on,
// the coefficients are exact where 32-bit products would wrap: 67 and 131,
// the last rows within 64 and 128 bits.
INSTANTIATE_TEST_SUITE_P(Described_TriangleRows, WholeTriangles, ::testing::Values(29), down_to);
INSTANTIATE_TEST_SUITE_P(Mended_TriangleRows, WholeTriangles, ::testing::Values(30, 67, 131), down_to);

TEST(Described_TriangleRows, OctalTenIsEightRows)
{
    EXPECT_TRUE(produces("triangle", "010\n", expected_triangle(8)));
}

TEST(Described_TriangleRows, PrintsSevenDigitsWholeFromRow23)
{
    runner::Result result = runner::run("triangle", "23\n");
    EXPECT_EQ(last_line(result.out),
              "     1    23   253  1771  8855 336491009472451574903148171901144066135207813520781144066817190490314"
              "245157100947 33649  8855  1771   253    23     1\n");
}

TEST(Mended_TriangleRows, Row30HoldsTheBinomialCoefficientsNotWrappedProducts)
{
    runner::Result result = runner::run("triangle", "30\n");
    std::string row = last_line(result.out);
    // C(30, 14), C(30, 15), C(30, 16): a 32-bit product would print
    // -131213633 in place of the middle one.
    EXPECT_NE(row.find("145422675155117520145422675"), std::string::npos) << row;
    EXPECT_EQ(result.out.find('-', prompt.size()), std::string::npos);
}

TEST(Mended_TriangleRows, Row400HoldsItsMiddleCoefficientWhole)
{
    const int last = 400;
    runner::Result result = runner::run("triangle", std::to_string(last) + "\n");
    ASSERT_TRUE(runner::exits_with(result, 0));
    EXPECT_TRUE(runner::nothing_on_stderr(result));
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), last + 1);
    EXPECT_TRUE(result.out.starts_with(prompt + std::string(static_cast<std::size_t>(3 * last), ' ') + "     1\n"));
    std::string row = last_line(result.out);
    // C(400, 200), 120 digits, once in the middle; the row's length was
    // counted with another tool.
    const std::string middle = "102952500135414432972975880320401986757210925381077648234849059575923332372651958598336"
                               "595518976492951564048597506774120";
    std::size_t at = row.find(middle);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(row.rfind(middle), at);
    EXPECT_TRUE(row.starts_with("     1   400 79800"));
    EXPECT_TRUE(row.ends_with("79800   400     1\n"));
    EXPECT_EQ(row.size(), 34449U);
}

TEST(Streams_TriangleRows, ShowsThePromptBeforeWaiting)
{
    runner::Dialogue triangle("triangle", runner::Dialogue::Through::pipes);
    ASSERT_TRUE(triangle.wait_for_ending(prompt));
    triangle.send("1\n");
    runner::Result result = triangle.finish();
    EXPECT_TRUE(runner::same_bytes(prompt + "        1\n     1     1\n", result.out));
    EXPECT_TRUE(runner::exits_with(result, 0));
}

} // namespace
