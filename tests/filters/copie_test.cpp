// copie, through its standard streams, with every kind of input and output
// that takes it down a different way: pipes, files, files in append mode, a
// terminal.
#include "runner.hpp"
#include "streaming.hpp"
#include "texts.hpp"

#include <string>
#include <utility>
#include <vector>

namespace {

using enum runner::Kind;

using runner::produces;

std::string copied(const std::string& input)
{
    return input + std::to_string(input.size());
}

using Copy = runner::Case;

class Copies : public ::testing::TestWithParam<Copy> {};

TEST_P(Copies, AreTheInputThenItsCount)
{
    EXPECT_TRUE(produces("copie", GetParam().input, GetParam().output, 0));
}

const std::vector<Copy> copies = {
    Copy{described, "empty: the single digit 0", "", "0"}, Copy{described, "abc and a new line", "abc\n", "abc\n4"},
    Copy{described, "no final new line: the count follows on the same line", "abc", "abc3"},
    Copy{described, "0xFF, NUL and carriage returns are bytes like any other", std::string("\xff\0\r\n\xff", 5),
         std::string("\xff\0\r\n\xff", 5) + "5"},
    Copy{described, "a letter of two bytes counts 2", "\xc3\xa9",
         "\xc3\xa9"
         "2"}};

INSTANTIATE_CASES(Copie, Copies, copies);

std::string every_byte_value()
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    return all;
}

// A text of a few blocks, its new lines and b where they fall.
std::string large_text()
{
    return every_byte_value() + texts::mixed(3 * streaming::block + 77, 5);
}

TEST(Described_Copie, FromAPipeToAPipe)
{
    std::string text = large_text();
    EXPECT_TRUE(produces("copie", text, copied(text), 0));
}

TEST(Described_Copie, FromAFileToAPipe)
{
    std::string text = large_text();
    streaming::TemporaryFile file(text);
    runner::Options options;
    options.in = runner::Stdin::from(file.path());
    runner::Result result = runner::run("copie", options);
    EXPECT_TRUE(runner::same_bytes(copied(text), result.out));
    EXPECT_TRUE(runner::exits_with(result, 0));
    EXPECT_TRUE(runner::nothing_on_stderr(result));
}

TEST(Described_Copie, IntoAFile)
{
    // From a pipe and from a file, into a file opened anew and into one in
    // append mode, which some of the kernel's copies refuse.
    std::string text = large_text();
    streaming::TemporaryFile source(text);
    for (bool from_file : {false, true})
        for (bool append : {false, true}) {
            streaming::TemporaryFile target("earlier ");
            std::string input = from_file ? " < " + streaming::quoted(source.path()) : "";
            std::string feed = from_file ? "" : "cat " + streaming::quoted(source.path()) + " | ";
            runner::Result result = streaming::shell(feed + streaming::program("copie") + input +
                                                     (append ? " >> " : " > ") + streaming::quoted(target.path()));
            EXPECT_TRUE(runner::exits_with(result, 0)) << result.err;
            EXPECT_TRUE(runner::nothing_on_stderr(result));
            EXPECT_TRUE(runner::same_bytes((append ? "earlier " : "") + copied(text), target.read()))
                << (from_file ? "from a file" : "from a pipe") << (append ? ", appended" : "");
        }
}

TEST(Streams_Copie, StartsAndEndsAtTheFilesOffsets)
{
    // The input is copied from where its offset stands, and the output
    // written from where its own stands.
    streaming::TemporaryFile source("0123456789");
    streaming::TemporaryFile target;
    runner::Result result =
        streaming::shell("{ head -c 3 > /dev/null; { printf xy; " + streaming::program("copie") + "; } > " +
                         streaming::quoted(target.path()) + "; } < " + streaming::quoted(source.path()));
    EXPECT_TRUE(runner::exits_with(result, 0)) << result.err;
    EXPECT_EQ(target.read(), "xy34567897");
}

TEST(Streams_Copie, ShowsEachPieceAsItArrives)
{
    // A terminal hands over whole lines; a pipe, whatever was written.
    using Through = runner::Dialogue::Through;
    for (auto [through, pieces] :
         {std::pair{Through::pipes, std::vector<std::string>{"bonjour\n", "a", "bc", "\xff\n"}},
          std::pair{Through::terminal, std::vector<std::string>{"bonjour\n", "abc\n", "\xff\n"}}}) {
        runner::Dialogue program("copie", through);
        std::string so_far;
        for (const std::string& piece : pieces) {
            program.send(piece);
            so_far += piece;
            ASSERT_TRUE(program.wait_for_ending(so_far)) << runner::escaped(program.output());
        }
        program.end_input();
        runner::Result result = program.finish();
        EXPECT_TRUE(runner::same_bytes(copied(so_far), result.out));
        EXPECT_TRUE(runner::exits_with(result, 0));
    }
}

} // namespace
