// The lines of suite_u written in place, against the same lines formatted
// one number at a time.
#include "dialogues/term_lines.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using dialogues::Index;

std::string line_of(const Index& i, std::int32_t u)
{
    std::vector<unsigned char> room(dialogues::longest_line);
    unsigned char* end = dialogues::write_line(room.data(), i, u);
    return std::string(room.begin(), room.begin() + (end - room.data()));
}

std::string expected(std::uint64_t i, std::int32_t u)
{
    std::string line = "u";
    line += std::to_string(i);
    line += " vaut ";
    line += std::to_string(u);
    line += '\n';
    return line;
}

TEST(TermLines, CountTheIndexUpAcrossItsDigits)
{
    // 25 lines from each start: across each carry into a new digit, past
    // the last index of all, 2147483647, and up to near the largest index
    // the text holds, 10^16 - 1.
    const std::uint64_t starts[] = {
        0, 2, 7, 95, 990, 99995, 999999990, 1234567899, 2147483640, 999999999999990, 9999999999999970};
    for (std::uint64_t start : starts) {
        Index i(start);
        for (std::uint64_t value = start; value < start + 25; ++value) {
            ASSERT_EQ(line_of(i, value % 2 == 0 ? 1 : -1), expected(value, value % 2 == 0 ? 1 : -1));
            i.increment();
        }
    }
}

TEST(TermLines, PrintTermsOtherThanOneAndMinusOne)
{
    for (std::int32_t u : {0, 2, -2, 10, -999, INT32_MAX, INT32_MIN})
        EXPECT_EQ(line_of(Index(12345), u), expected(12345, u));
}

} // namespace
