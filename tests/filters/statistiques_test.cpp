// statistiques, through its standard streams.
#include "filter_models.hpp"
#include "runner.hpp"
#include "streaming.hpp"
#include "texts.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using enum runner::Kind;

using runner::produces;

using Text = runner::Case;

class Texts : public ::testing::TestWithParam<Text> {};

TEST_P(Texts, AreCountedAsDescribed)
{
    EXPECT_TRUE(produces("statistiques", GetParam().input, GetParam().output));
}

const std::vector<Text> texts = {
    Text{described, "empty", "", models::report(0, 0, 0, 0, 0)},
    Text{described, "Hello and a new line", "Hello\n", models::report(6, 1, 0, 1, 5)},
    Text{described, "Hello without new line", "Hello", models::report(5, 1, 0, 1, 5)},
    Text{described, "one new line alone", "\n", models::report(1, 0, 0, 1, 0)},
    Text{described, "two new lines", "\n\n", models::report(2, 0, 0, 2, 0)},
    Text{described, "a tie for the longest line", "abc\nxyz\n", models::report(8, 0, 0, 2, 3)},
    Text{described, "a last line of capitals and digits", "ab\nABC12", models::report(8, 3, 2, 2, 5)},
    Text{described, "the longest line first", "abcdef\nab", models::report(9, 0, 0, 2, 6)},
    Text{described, "the longest line last, without new line", "a\nbcd", models::report(5, 0, 0, 2, 3)},
    Text{described, "a byte 0xFF, then a new line", "\xff\n", models::report(2, 0, 0, 1, 1)},
    Text{described, "a carriage return is part of its line", "ab\r\n", models::report(4, 0, 0, 1, 3)},
    Text{described, "the edges of the capitals and digits", "@AZ[/09:", models::report(8, 2, 2, 1, 8)},
    Text{described, "an accented capital is two bytes, neither a capital", "\xc3\x89t\xc3\xa9\n",
         models::report(6, 0, 0, 1, 5)},
    Text{described, "NUL bytes count", std::string("a\0b\0", 4), models::report(4, 0, 0, 1, 4)},
    Text{described, "bytes 0x80 and up are no capitals or digits", "\xc1\xda\xb0\xb9\x80",
         models::report(5, 0, 0, 1, 5)}};

INSTANTIATE_CASES(Statistiques, Texts, texts);

TEST(Described_Statistiques, CountsEveryByteValue)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    // 26 capitals, 10 digits, the new line at 10 ends a line of 10 bytes.
    EXPECT_TRUE(produces("statistiques", all, models::report(256, 26, 10, 2, 245)));
}

TEST(Described_Statistiques, CountsAGeneratedTextAsTheRulesDo)
{
    // Through a pipe, the blocks are of any size; from a file of more than
    // a block, they are those of its mapping. Both against the rules applied
    // one byte at a time.
    for (unsigned seed : {1u, 2u, 3u}) {
        std::string text = texts::mixed(3 * streaming::block + std::size_t{1000} * seed, seed);
        EXPECT_TRUE(produces("statistiques", text, models::statistiques(text))) << "seed " << seed;
        streaming::TemporaryFile file(text);
        runner::Options options;
        options.in = runner::Stdin::from(file.path());
        runner::Result result = runner::run("statistiques", options);
        EXPECT_TRUE(runner::same_bytes(models::statistiques(text), result.out)) << "seed " << seed << ", from a file";
    }
}

TEST(Described_Statistiques, AgreesWithTheStandardTools)
{
    // A printable text without tabs, so that wc -L measures lines in bytes;
    // the standard tools count it by other means than the rules above.
    std::string text = texts::mixed(2 * streaming::block, 9);
    for (char& c : text)
        if (c != '\n' && (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126))
            c = '#';
    text += "\n";
    streaming::TemporaryFile file(text);
    std::string path = streaming::quoted(file.path());
    runner::Result counted = streaming::shell(
        "export LC_ALL=C; printf 'nb_char : %s\\nnb_maj : %s\\nnb_chiffre : %s\\nnb_ligne : %s\\nligne_long : %s\\n'"
        " $(wc -c < " +
        path + ") $(tr -cd A-Z < " + path + " | wc -c) $(tr -cd 0-9 < " + path + " | wc -c) $(wc -l < " + path +
        ") $(wc -L < " + path + ")");
    ASSERT_EQ(counted.status, 0) << counted.err;
    ASSERT_TRUE(runner::same_bytes(counted.out, models::statistiques(text))) << "the model and the tools disagree";
    EXPECT_TRUE(produces("statistiques", text, counted.out));
}

TEST(Described_Statistiques, NewLinesAtTheEdgeOfABlock)
{
    // From a file, the input arrives in blocks of the buffer's size: a new
    // line just before, on and just after the edge, and a longest line that
    // ends there.
    for (std::size_t at : {streaming::block - 1, streaming::block, streaming::block + 1}) {
        std::string text = std::string(100, 'a') + "\n" + std::string(at - 101, 'B') + "\n";
        text += std::string(streaming::block, '7');
        text[text.size() - 70] = '\n';
        streaming::TemporaryFile file(text);
        runner::Options options;
        options.in = runner::Stdin::from(file.path());
        runner::Result result = runner::run("statistiques", options);
        EXPECT_TRUE(runner::same_bytes(models::statistiques(text), result.out)) << "new line at " << at;
    }
}

TEST(Streams_Statistiques, CountsALargeFileFromItsOffsetAndLeavesItAtTheEnd)
{
    // A file of several blocks is mapped from where its offset stands, and
    // whoever reads it next finds its end.
    std::string text = texts::mixed(3 * streaming::block + 5, 12);
    streaming::TemporaryFile file(text);
    runner::Result result = streaming::from_offset("statistiques", file.path(), 3);
    EXPECT_TRUE(runner::exits_with(result, 0)) << result.err;
    EXPECT_TRUE(runner::same_bytes(models::statistiques(text.substr(3)), result.out));
}

TEST(Streams_Statistiques, InputInSmallPiecesThroughASlowPipe)
{
    std::string text = texts::mixed(5000, 4);
    runner::Dialogue program("statistiques", runner::Dialogue::Through::pipes);
    for (std::size_t at = 0, piece = 1; at < text.size(); at += piece, piece = piece % 97 + 13) {
        program.send(text.substr(at, piece));
        if (at % 5 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Nothing is printed before the input has ended.
    EXPECT_FALSE(program.wait_for_ending("\n", std::chrono::milliseconds(50)));
    program.end_input();
    runner::Result result = program.finish();
    EXPECT_TRUE(runner::same_bytes(models::statistiques(text), result.out));
    EXPECT_TRUE(runner::exits_with(result, 0));
}

} // namespace
