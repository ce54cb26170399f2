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
#include "streaming.hpp"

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

// A program's row. The filters' texts are given by their sizes and made
// when a case needs them, not each time the test starts: every case is a
// start of its own.
struct Program {
    const char* name;
    std::string input;                     // an input that makes it write a great deal, or all it can
    std::string modest;                    // an input with a moderate output, for the slow peers
    bool reads = true;                     // whether it reads standard input at all
    std::size_t text = 0, modest_text = 0; // for a filter, the sizes of its texts

    std::string large() const { return text > 0 ? text_of(text) : input; }
    std::string moderate() const { return modest_text > 0 ? text_of(modest_text) : modest; }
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
        {"statistiques", "", "", true, 1 << 20, 50000},
        {"copie", "", "", true, 1 << 20, 50000},
        {"decalage", "", "", true, 1 << 20, 50000},
        {"jusqua_b", "", "", true, 1 << 20, 50000},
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

// A program whose streams fail has nothing left to do but end, which takes
// it far less than the half second of processor time its runs are given.
// Once one run has failed, so has the case: the runs left are not made.
class IoErrors : public Faults {
protected:
    runner::Result run(runner::Options options)
    {
        options.cpu_limit = 0.5;
        return Faults::run(options);
    }
};
class Peers : public Faults {};
class Choices : public Faults {};

// The ways a program is given its input for the faults of its output: the
// input that makes it write the most, through a pipe and from a file (the
// filters copy and count a file by other ways), a moderate one, and none
// at all, whose output is written only as the program ends. "large" marks
// the inputs that make it write the most. A program may write nothing at
// all for an empty input, and then has no write to fail.
struct Given {
    std::string words;
    runner::Stdin in;
    bool large = false;
    bool may_write_nothing = false;
};

std::vector<Given> inputs(const Program& program, const std::string& large, const streaming::TemporaryFile& file)
{
    if (!program.reads)
        return {{"its input empty", runner::Stdin::of(""), true, false}};
    return {{"its large input through a pipe", runner::Stdin::of(large), true},
            {"its large input from a file", runner::Stdin::from(file.path()), true},
            {"a moderate input", runner::Stdin::of(program.moderate())},
            {"its input empty", runner::Stdin::of(""), false, true}};
}

bool writes_nothing(const Program& program, const Given& given)
{
    if (!given.may_write_nothing)
        return false;
    runner::Options options;
    options.in = given.in;
    return runner::run(program.name, options).out.empty();
}

TEST_P(IoErrors, OutputThatCannotBeWrittenEndsTheProgramWithStatus1)
{
    if (!devices::has_full())
        GTEST_SKIP() << "no " << devices::full << " on this system";
    const std::string large = GetParam().large();
    streaming::TemporaryFile file(large);
    for (const Given& given : inputs(GetParam(), large, file)) {
        if (writes_nothing(GetParam(), given))
            continue;
        for (const runner::Stdout& out : {runner::Stdout::none(), runner::Stdout::to(devices::full)}) {
            if (HasFailure())
                return;
            SCOPED_TRACE(given.words +
                         (out.kind == runner::Stdout::closed ? ", its output closed" : ", into /dev/full"));
            runner::Options options;
            options.in = given.in;
            options.out = out;
            runner::Result result = run(options);
            EXPECT_FALSE(result.timed_out) << result.stopped;
            EXPECT_TRUE(runner::exits_with(result, 1));
            EXPECT_TRUE(runner::one_line_naming(result.err, GetParam().name));
        }
    }
}

TEST_P(IoErrors, AReaderThatHasGoneEndsTheProgramPromptly)
{
    const std::string large = GetParam().large();
    streaming::TemporaryFile file(large);
    // Its large input only: the reader goes while the program writes.
    for (const Given& given : inputs(GetParam(), large, file)) {
        if (!given.large)
            continue;
        for (bool ignored : {false, true}) {
            if (HasFailure())
                return;
            SCOPED_TRACE(given.words + (ignored ? ", SIGPIPE ignored" : ""));
            runner::Options options;
            options.in = given.in;
            options.out = runner::Stdout::without_reader();
            options.ignore_sigpipe = ignored;
            runner::Result result = run(options);
            EXPECT_FALSE(result.timed_out) << result.stopped;
            if (ignored) {
                EXPECT_TRUE(runner::exits_with(result, 1));
                EXPECT_TRUE(runner::one_line_naming(result.err, GetParam().name));
            } else {
                EXPECT_EQ(result.signal, SIGPIPE);
                EXPECT_TRUE(runner::nothing_on_stderr(result));
            }
        }
    }
}

TEST_P(IoErrors, InputThatCannotBeReadEndsItThenStatus1)
{
    // A folder, no descriptor at all, and a file open only for writing
    // (which the kernel's copies refuse as they refuse any unsuited input,
    // and whose reads then fail); the output into a pipe, then into
    // /dev/null, where the filters write by other ways.
    runner::Result empty = runner::run(GetParam().name, "");
    streaming::TemporaryFile file("abc");
    for (const char* way : {"a folder", "closed", "open only for writing"})
        for (bool discarded : {false, true}) {
            if (HasFailure())
                return;
            SCOPED_TRACE(std::string("its input ") + way + (discarded ? ", its output into /dev/null" : ""));
            runner::Options options;
            if (discarded)
                options.out = runner::Stdout::to("/dev/null");
            runner::Result result;
            if (way == std::string("open only for writing")) {
                std::vector<std::string> command{"/bin/sh", "-c", "file=$1; shift; exec \"$@\" 0>>\"$file\"", "sh",
                                                 file.path()};
                for (std::string& word : runner::program_command(GetParam().name))
                    command.push_back(std::move(word));
                options.limit = std::chrono::seconds(30);
                options.cpu_limit = 0.5;
                result = runner::run_command(command, options);
            } else {
                options.in = way == std::string("closed") ? runner::Stdin::none() : runner::Stdin::from("/");
                result = run(options);
            }
            if (!discarded) {
                EXPECT_TRUE(runner::same_bytes(empty.out, result.out));
            }
            if (GetParam().reads) {
                EXPECT_TRUE(runner::exits_with(result, 1));
                EXPECT_TRUE(runner::one_line_naming(result.err, GetParam().name));
            } else {
                EXPECT_TRUE(runner::exits_with(result, empty.status));
                EXPECT_TRUE(runner::nothing_on_stderr(result));
            }
        }
    EXPECT_EQ(file.read(), "abc") << "the input open only for writing was written";
}

TEST_P(Peers, EndOfInputTypedOnATerminalIsTheEndOfInput)
{
    runner::Result empty = runner::run(GetParam().name, "");
    runner::Dialogue user(GetParam().name, runner::Dialogue::Through::terminal);
    user.end_input();
    runner::Result result = user.finish();
    EXPECT_TRUE(runner::same_bytes(empty.out, result.out));
    EXPECT_TRUE(runner::exits_with(result, empty.status));
    EXPECT_TRUE(runner::nothing_on_stderr(result));
}

TEST_P(Peers, SlowPeersAndInterruptionsChangeNoByte)
{
    const std::string modest = GetParam().moderate();
    runner::Result plain = runner::run(GetParam().name, modest);
    runner::Options options;
    options.in = runner::Stdin::of(modest);
    options.piece = 61;
    options.interrupt = true;
    runner::Result slow = run(options);
    EXPECT_FALSE(slow.timed_out) << slow.stopped;
    EXPECT_TRUE(runner::same_bytes(plain.out, slow.out));
    EXPECT_TRUE(runner::exits_with(slow, plain.status));
    EXPECT_TRUE(slow.err.empty()) << "unexpected stderr: \"" << runner::escaped(slow.err) << "\"";
}

TEST_P(Choices, EndsWithStatus0)
{
    // The three programs that set a status of their own are checked with
    // it in their own tests; the others end as a C program whose main
    // returns.
    runner::Options options;
    options.in = runner::Stdin::of(GetParam().moderate());
    runner::Result result = run(options);
    EXPECT_TRUE(runner::exits_with(result, 0));
}

TEST_P(Choices, ASixtyFourKibibyteStackChangesNoByte)
{
    // A C program runs within a stack this small: the buffers must not be on it.
    const std::string modest = GetParam().moderate();
    runner::Result plain = runner::run(GetParam().name, modest);
    runner::Options options;
    options.in = runner::Stdin::of(modest);
    options.limit = std::chrono::seconds(30);
    // The shell lowers its limit, then becomes the program (through the
    // launcher, where the build names one).
    std::vector<std::string> command{"/bin/sh", "-c", "ulimit -s 64 && exec \"$@\"", "sh"};
    for (std::string& word : runner::program_command(GetParam().name))
        command.push_back(std::move(word));
    runner::Result small = runner::run_command(command, options);
    EXPECT_EQ(small.signal, 0);
    EXPECT_TRUE(runner::same_bytes(plain.out, small.out));
    EXPECT_TRUE(runner::exits_with(small, plain.status));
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
