// jusqua_b, through its standard streams.
#include "filter_models.hpp"
#include "runner.hpp"
#include "streaming.hpp"
#include "texts.hpp"

#include <string>
#include <vector>

namespace {

using enum runner::Kind;

using runner::produces;

using Copy = runner::Case;

class Copies : public ::testing::TestWithParam<Copy> {};

TEST_P(Copies, StopRightAfterTheFirstB)
{
    EXPECT_TRUE(produces("jusqua_b", GetParam().input, GetParam().output));
}

const std::vector<Copy> copies = {
    Copy{described, "abc gives ab", "abc", "ab"},
    Copy{described, "a b first", "bcd", "b"},
    Copy{described, "hello, then abc on the next line", "hello\nabc", "hello\nab"},
    Copy{described, "no b: the whole input", "xyz\n", "xyz\n"},
    Copy{described, "a capital B does not stop it", "ABBA and abba", "ABBA and ab"},
    Copy{described, "0xFF and NUL do not stop it", std::string("\xff\0b\xff", 4), std::string("\xff\0b", 3)},
    Copy{described, "only the first b counts", "abba", "ab"}};

INSTANTIATE_CASES(JusquaB, Copies, copies);

// An empty input gives an empty output, which a program that writes
// nothing at all would give too: the same case checks a copy as well.
TEST(Described_JusquaB, WritesNothingForNothingAndCopiesAText)
{
    EXPECT_TRUE(produces("jusqua_b", "", ""));
    EXPECT_TRUE(produces("jusqua_b", "xyz\n", "xyz\n"));
}

TEST(Described_JusquaB, CopiesAGeneratedTextUpToItsB)
{
    // A b well past the first blocks, and none at all, through a pipe.
    std::string text = texts::mixed(3 * streaming::block, 8);
    for (char& c : text)
        if (c == 'b')
            c = 'c';
    EXPECT_TRUE(produces("jusqua_b", text, text));
    text[2 * streaming::block + 5] = 'b';
    EXPECT_TRUE(produces("jusqua_b", text, models::jusqua_b(text)));
}

TEST(Streams_JusquaB, LeavesASeekableInputRightAfterTheB)
{
    // Whatever it has not copied is there for the next reader of the file,
    // so the two together show the whole file once: with the b just before,
    // on and just after the edge of a block, in the first block, and with
    // no b at all.
    std::string text = texts::mixed(2 * streaming::block + 100, 10);
    for (char& c : text)
        if (c == 'b')
            c = 'c';
    for (std::size_t at : {std::size_t{0}, std::size_t{1000}, streaming::block - 1, streaming::block,
                           streaming::block + 1, text.size() - 1, text.size()}) {
        std::string input = text;
        if (at < input.size())
            input[at] = 'b';
        streaming::TemporaryFile file(input);
        runner::Result result = streaming::shell("{ " + streaming::program("jusqua_b") + "; echo '<then>'; cat; } < " +
                                                 streaming::quoted(file.path()));
        std::string copied = models::jusqua_b(input);
        EXPECT_TRUE(runner::same_bytes(copied + "<then>\n" + input.substr(copied.size()), result.out)) << "b at " << at;
        EXPECT_TRUE(runner::exits_with(result, 0));
    }
}

TEST(Streams_JusquaB, StopsAtTheBWithoutWaitingForTheEndOfInput)
{
    for (auto through : {runner::Dialogue::Through::pipes, runner::Dialogue::Through::terminal}) {
        runner::Dialogue program("jusqua_b", through);
        program.send("hello\n");
        ASSERT_TRUE(program.wait_for_ending("hello\n"));
        program.send("xyzabc\n");
        // The input still open: it ends by itself, however busy the machine.
        runner::Result result = program.finish(std::chrono::seconds(60));
        EXPECT_TRUE(runner::same_bytes("hello\nxyzab", result.out));
        EXPECT_TRUE(runner::exits_with(result, 0));
        EXPECT_FALSE(result.timed_out);
    }
}

} // namespace
