// The sequence, digit and character demonstrations, whole outputs byte for
// byte. None of them reads its standard input, so each is run with it
// closed, empty, and full of data that would change the output if it were
// read.
#include "demonstrations.hpp"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

runner::Result run_without_input(const std::string& program)
{
    runner::Options options;
    options.in = runner::Stdin::none();
    return runner::run(program, options);
}

// The sequence from 27, each term followed by a space; no new line.
const std::string syracuse_output =
    "27 82 41 124 62 31 94 47 142 71 214 107 322 161 484 242 121 364 182 91 274 137 412 206 103 310 155 466 "
    "233 700 350 175 526 263 790 395 1186 593 1780 890 445 1336 668 334 167 502 251 754 377 1132 566 283 850 "
    "425 1276 638 319 958 479 1438 719 2158 1079 3238 1619 4858 2429 7288 3644 1822 911 2734 1367 4102 2051 "
    "6154 3077 9232 4616 2308 1154 577 1732 866 433 1300 650 325 976 488 244 122 61 184 92 46 23 70 35 106 53 "
    "160 80 40 20 10 5 16 8 4 2 ";

// Each byte value from 0 to 255, itself, then three spaces and its code.
std::string byte_table()
{
    std::string table;
    for (int value = 0; value <= 255; ++value)
        table += static_cast<char>(value) + std::string("   ") + std::to_string(value) + "\n";
    return table;
}

INSTANTIATE_TEST_SUITE_P(
    Described_Sequences, Demonstrations,
    ::testing::Combine(::testing::Values(Demonstration{"syracuse", syracuse_output, false, 0},
                                         // 53058 has a 0 among its digits, printed like the others.
                                         Demonstration{"chiffres", "85035\n"}, Demonstration{"binaire", "11111\n"},
                                         Demonstration{"caracteres", byte_table()}),
                       all_inputs()),
    demonstration_name);

TEST(Described_Syracuse, PrintsTheTermsFrom27UpToTheFirst1)
{
    runner::Result result = run_without_input("syracuse");
    EXPECT_EQ(result.out.size(), 442u);
    ASSERT_TRUE(result.out.ends_with(" 2 ")) << runner::escaped(result.out);

    std::vector<std::int32_t> terms;
    std::istringstream words(result.out);
    for (std::int32_t term = 0; words >> term;)
        terms.push_back(term);
    ASSERT_EQ(terms.size(), 111u);
    EXPECT_EQ(std::vector(terms.begin(), terms.begin() + 10),
              (std::vector<std::int32_t>{27, 82, 41, 124, 62, 31, 94, 47, 142, 71}));
    EXPECT_EQ(std::vector(terms.end() - 10, terms.end()),
              (std::vector<std::int32_t>{160, 80, 40, 20, 10, 5, 16, 8, 4, 2}));
    auto largest = std::max_element(terms.begin(), terms.end());
    EXPECT_EQ(*largest, 9232);
    EXPECT_EQ(largest - terms.begin() + 1, 78);
}

TEST(Described_Caracteres, WritesEveryByteUnchangedBesideItsCode)
{
    runner::Result result = run_without_input("caracteres");
    const std::string& table = result.out;
    EXPECT_EQ(table.size(), 1938u);
    EXPECT_TRUE(table.starts_with(std::string("\0   0\n", 6))) << runner::escaped(table);
    EXPECT_TRUE(table.ends_with("\xFF   255\n"))
        << runner::escaped(table.substr(table.size() > 20 ? table.size() - 20 : 0));
    // Bytes that a filter could be tempted to change, each with its line.
    for (const std::string& line : {std::string("\t   9\n"), std::string("\n   10\n"), std::string("\r   13\n"),
                                    std::string("    32\n"), std::string("A   65\n"), std::string("\x7F   127\n"),
                                    std::string("\x80   128\n"), std::string("\xC8   200\n")})
        EXPECT_NE(table.find("\n" + line), std::string::npos) << runner::escaped(line);
}

} // namespace
