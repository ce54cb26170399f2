// decalage, through its standard streams.
#include "filter_models.hpp"
#include "runner.hpp"
#include "streaming.hpp"
#include "texts.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using enum runner::Kind;

using runner::produces;

using Shift = runner::Case;

class Shifts : public ::testing::TestWithParam<Shift> {};

TEST_P(Shifts, AreAsDescribed)
{
    EXPECT_TRUE(produces("decalage", GetParam().input, GetParam().output));
}

const std::vector<Shift> shifts = {Shift{described, "bonjour and a new line", "bonjour\n", "lyxtyebH"},
                                   Shift{described, "the letters at the turns", "apqz", "kzaj"},
                                   Shift{described, "capitals", "APQVWZ", "KZ[`ad"},
                                   Shift{described, "digits, space, tab and new line", "069 \t\n", "TZ]^aH"},
                                   Shift{described, "NUL and the byte 127", std::string("\0\x7f", 2), "Xo"},
                                   Shift{described, "the bytes 0x80 and 0xFF", "\x80\xff", "ZW"},
                                   Shift{described, "each byte of a UTF-8 letter alone", "\xc3\xa9", "OO"},
                                   Shift{described, "several lines make one line", "ab\ncd\n", "klHmnH"}};

INSTANTIATE_CASES(Decalage, Shifts, shifts);

// An empty input gives an empty output, which a program that writes
// nothing at all would give too: the same run checks a byte as well.
TEST(Described_Decalage, WritesNothingForNothingAndOneByteForEachByte)
{
    EXPECT_TRUE(produces("decalage", "", ""));
    EXPECT_TRUE(produces("decalage", "a", "k"));
}

TEST(Described_Decalage, EveryByteValueFollowsTheFormula)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    // Each value once in every position of a vector, up to 64 bytes wide.
    std::string input;
    for (int shift = 0; shift < 64; ++shift)
        input += all.substr(static_cast<std::size_t>(shift)) + all.substr(0, static_cast<std::size_t>(shift));
    EXPECT_TRUE(produces("decalage", all, models::decalage(all)));
    EXPECT_TRUE(produces("decalage", input, models::decalage(input)));
}

TEST(Described_Decalage, ShiftsAGeneratedText)
{
    // Through a pipe and from a file (read into the buffer up to a block,
    // mapped beyond), with a size that ends neither on a block nor on a
    // vector.
    std::string text = texts::mixed(3 * streaming::block + 13, 6);
    EXPECT_TRUE(produces("decalage", text, models::decalage(text)));
    for (std::size_t size : {streaming::block - 1, streaming::block, streaming::block + 1, text.size()}) {
        streaming::TemporaryFile file(text.substr(0, size));
        runner::Options options;
        options.in = runner::Stdin::from(file.path());
        runner::Result result = runner::run("decalage", options);
        EXPECT_TRUE(runner::same_bytes(models::decalage(text.substr(0, size)), result.out))
            << size << " bytes from a file";
    }
}

TEST(Streams_Decalage, ShiftsALargeFileFromItsOffsetAndLeavesItAtTheEnd)
{
    // A file of several blocks is mapped from where its offset stands, and
    // whoever reads it next finds its end.
    std::string text = texts::mixed(3 * streaming::block + 5, 11);
    streaming::TemporaryFile file(text);
    runner::Result result = streaming::from_offset("decalage", file.path(), 3);
    EXPECT_TRUE(runner::exits_with(result, 0)) << result.err;
    EXPECT_TRUE(runner::same_bytes(models::decalage(text.substr(3)), result.out));
}

TEST(Streams_Decalage, WritesEachPieceAsItArrives)
{
    runner::Dialogue program("decalage", runner::Dialogue::Through::pipes);
    std::string so_far;
    for (const std::string& piece :
         {std::string("bonjour\n"), std::string("a"), std::string(100, 'z'), std::string("\xff")}) {
        program.send(piece);
        so_far += piece;
        ASSERT_TRUE(program.wait_for_ending(models::decalage(so_far))) << runner::escaped(program.output());
    }
    program.end_input();
    runner::Result result = program.finish();
    EXPECT_TRUE(runner::same_bytes(models::decalage(so_far), result.out));
}

} // namespace
