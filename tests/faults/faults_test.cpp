// Every program under failing or awkward streams: output that cannot be
// written, a reader that goes away, input that cannot be read, a terminal
// that reports end of input, slow peers that interrupt the program; and the
// choices these programs make where the exercise leaves one: a stack as
// small as a C program's, and status 0 at the end.
//
// The fixtures are named by the kind of their cases (see runner::Kind):
// status 1 and one line on an I/O error is a mended fault of plain C, the
// peers are streams, and the choices are the implementer's.
#include "devices.hpp"
#include "runner.hpp"

#include <algorithm>
#include <csignal>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A text of about size bytes: words, digits and capitals on lines of
// varying length, and no letter b, so that every filter reads all of it.
std::string text_of(std::size_t size)
{
    static const char* words[] = {"Il", "y", "a", "des", "mots", "123", "ET", "de", "0x7F", "chiffres", "Zut"};
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) {
        text += words[i % 11];
        text += i % 7 == 6 ? '\n' : ' ';
    }
    return text;
}

struct Program {
    const char* name;
    std::string input;  // an input that makes it write a great deal, or all it can
    std::string modest; // an input with a moderate output, for the slow peers
    bool reads = true;  // whether it reads standard input at all
};

std::vector<Program> programs()
{
    return {
        {"allumettes", "1000000000\n0\n", "3000\n0\n"},
        {"operations", "7 2\n1.5 0.5\n", "-7 2\n0.1 0.2\n"},
        {"tri", "3\n1\n2\n0\n", "2\n2\n2\n2\n"},
        {"pgcd", "1\n2147483647\n", "1071\n462\n"},
        {"suite_u", "2147483647\n", "3000\n"},
        {"motifs", "1000000000\n1000000000\n", "100\n300\n"},
        {"triangle", "100000\n", "60\n"},
        {"statistiques", text_of(1 << 20), text_of(50000)},
        {"copie", text_of(1 << 20), text_of(50000)},
        {"decalage", text_of(1 << 20), text_of(50000)},
        {"jusqua_b", text_of(1 << 20), text_of(50000)},
        {"temperatures", "", "", false},
        {"sommes", "", "", false},
        {"cinquieme_terme", "", "", false},
        {"tableau", "", "", false},
        {"recurrence", "", "", false},
        {"syracuse", "", "", false},
        {"chiffres", "", "", false},
        {"binaire", "", "", false},
        {"caracteres", "", "", false},
    };
}

void PrintTo(const Program& program, std::ostream* os)
{
    *os << program.name;
}

std::string name_of(const ::testing::TestParamInfo<Program>& info)
{
    return info.param.name;
}

class Faults : public ::testing::TestWithParam<Program> {
protected:
    runner::Result run(runner::Options options)
    {
        options.limit = std::chrono::seconds(30);
        return runner::run(GetParam().name, options);
    }
};

class IoErrors : public Faults {};
class Peers : public Faults {};
class Choices : public Faults {};

TEST_P(IoErrors, OutputThatCannotBeWrittenEndsTheProgramWithStatus1)
{
    if (!devices::has_full())
        GTEST_SKIP() << "no " << devices::full << " on this system";
    for (const runner::Stdout& out : {runner::Stdout::none(), runner::Stdout::to(devices::full)}) {
        runner::Options options;
        options.in = runner::Stdin::of(GetParam().input);
        options.out = out;
        runner::Result result = run(options);
        EXPECT_FALSE(result.timed_out) << result.stopped;
        EXPECT_TRUE(runner::exits_with(result, 1));
        EXPECT_TRUE(runner::one_line_naming(result.err, GetParam().name));
    }
}

TEST_P(IoErrors, AReaderThatHasGoneEndsTheProgramPromptly)
{
    for (bool ignored : {false, true}) {
        runner::Options options;
        options.in = runner::Stdin::of(GetParam().input);
        options.out = runner::Stdout::without_reader();
        options.ignore_sigpipe = ignored;
        runner::Result result = run(options);
        EXPECT_FALSE(result.timed_out) << result.stopped;
        if (ignored) {
            EXPECT_TRUE(runner::exits_with(result, 1));
            EXPECT_TRUE(runner::one_line_naming(result.err, GetParam().name));
        } else {
            EXPECT_EQ(result.signal, SIGPIPE);
            EXPECT_TRUE(result.err.empty()) << "unexpected stderr: \"" << runner::escaped(result.err) << "\"";
        }
    }
}

TEST_P(IoErrors, InputThatCannotBeReadEndsItThenStatus1)
{
    runner::Result empty = runner::run(GetParam().name, "");
    for (const runner::Stdin& in : {runner::Stdin::from("/"), runner::Stdin::none()}) {
        runner::Options options;
        options.in = in;
        runner::Result result = run(options);
        EXPECT_TRUE(runner::same_bytes(empty.out, result.out));
        if (GetParam().reads) {
            EXPECT_TRUE(runner::exits_with(result, 1));
            EXPECT_TRUE(runner::one_line_naming(result.err, GetParam().name));
        } else {
            EXPECT_TRUE(runner::exits_with(result, 0));
            EXPECT_TRUE(result.err.empty()) << "unexpected stderr: \"" << runner::escaped(result.err) << "\"";
        }
    }
}

TEST_P(Peers, EndOfInputTypedOnATerminalIsTheEndOfInput)
{
    runner::Result empty = runner::run(GetParam().name, "");
    runner::Dialogue user(GetParam().name, runner::Dialogue::Through::terminal);
    user.end_input();
    runner::Result result = user.finish();
    EXPECT_TRUE(runner::same_bytes(empty.out, result.out));
    EXPECT_TRUE(runner::exits_with(result, empty.status));
    EXPECT_TRUE(result.err.empty()) << "unexpected stderr: \"" << runner::escaped(result.err) << "\"";
}

TEST_P(Peers, SlowPeersAndInterruptionsChangeNoByte)
{
    runner::Result plain = runner::run(GetParam().name, GetParam().modest);
    runner::Options options;
    options.in = runner::Stdin::of(GetParam().modest);
    options.piece = 61;
    options.interrupt = true;
    runner::Result slow = run(options);
    EXPECT_FALSE(slow.timed_out) << slow.stopped;
    EXPECT_TRUE(runner::same_bytes(plain.out, slow.out));
    EXPECT_EQ(slow.status, plain.status);
    EXPECT_TRUE(slow.err.empty()) << "unexpected stderr: \"" << runner::escaped(slow.err) << "\"";
}

TEST_P(Choices, EndsWithStatus0)
{
    // The three programs that set a status of their own are checked with
    // it in their own tests; the others end as a C program whose main
    // returns.
    runner::Options options;
    options.in = runner::Stdin::of(GetParam().modest);
    runner::Result result = run(options);
    EXPECT_TRUE(runner::exits_with(result, 0));
}

TEST_P(Choices, ASixtyFourKibibyteStackChangesNoByte)
{
    // A C program runs within a stack this small: the buffers must not be on it.
    runner::Result plain = runner::run(GetParam().name, GetParam().modest);
    runner::Options options;
    options.in = runner::Stdin::of(GetParam().modest);
    options.limit = std::chrono::seconds(30);
    // The shell lowers its limit, then becomes the program (through the
    // launcher, where the build names one).
    std::vector<std::string> command{"/bin/sh", "-c", "ulimit -s 64 && exec \"$@\"", "sh"};
    for (std::string& word : runner::program_command(GetParam().name))
        command.push_back(std::move(word));
    runner::Result small = runner::run_command(command, options);
    EXPECT_EQ(small.signal, 0);
    EXPECT_TRUE(runner::same_bytes(plain.out, small.out));
    EXPECT_EQ(small.status, plain.status);
    EXPECT_TRUE(small.err.empty()) << runner::escaped(small.err);
}

// The programs that the build registered (add_program), in its order.
std::vector<std::string> registered()
{
    std::istringstream words(REGISTERED_PROGRAMS);
    std::vector<std::string> names;
    for (std::string name; words >> name;)
        names.push_back(name);
    return names;
}

bool has_row(const std::string& name)
{
    std::vector<Program> rows = programs();
    return std::any_of(rows.begin(), rows.end(), [&](const Program& row) { return name == row.name; });
}

// The table itself: a check of the project's own rows, no case of a
// program.
class Table : public Faults {};

TEST_P(Table, RowIsARegisteredProgram)
{
    std::vector<std::string> names = registered();
    EXPECT_NE(std::find(names.begin(), names.end(), GetParam().name), names.end())
        << GetParam().name << " has a row but is not built by add_program";
}

INSTANTIATE_TEST_SUITE_P(Mended, IoErrors, ::testing::ValuesIn(programs()), name_of);
INSTANTIATE_TEST_SUITE_P(Streams, Peers, ::testing::ValuesIn(programs()), name_of);
INSTANTIATE_TEST_SUITE_P(Implementer, Choices, ::testing::ValuesIn(programs()), name_of);
INSTANTIATE_TEST_SUITE_P(Tables, Table, ::testing::ValuesIn(programs()), name_of);

// Each program that the build makes is tried under every fault above.
class FaultsTable : public ::testing::TestWithParam<std::string> {};

TEST_P(FaultsTable, HasARowForTheRegisteredProgram)
{
    EXPECT_TRUE(has_row(GetParam())) << GetParam() << " is built by add_program but has no row in programs()";
}

INSTANTIATE_TEST_SUITE_P(Tables, FaultsTable, ::testing::ValuesIn(registered()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
