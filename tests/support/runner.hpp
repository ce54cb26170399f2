// Runs a built program as a user would: given bytes on standard input, its
// standard output and standard error collected, its exit status observed.
//
// The programs are looked up in the folder named by the environment variable
// PROGRAMS_DIR, or else in this build's bin folder, so that the same tests can
// check another build of the same programs.
//
// Each run is a session and process group of its own, all of which is
// killed when the run ends. The environment sets how long a run may last:
//   PROGRAMS_GRACE       seconds a program may sit idle, moving no byte and
//                        using no processor time (its whole process group's,
//                        where the system tells it): 10 by default; then it
//                        is stopped as waiting;
//   PROGRAMS_CPU_LIMIT   seconds of processor time the group may use (no
//                        limit by default); then it is stopped as computing,
//                        as is a program that dies of SIGXCPU;
//   PROGRAMS_OUTPUT_CAP  bytes of standard output and error kept (256 MiB by
//                        default); a program that writes more is stopped;
//   PROGRAMS_TIME_LIMIT  seconds a run may take at most, whatever it does.
//
// When PROGRAMS_FACTS names a file, each run and each failed check is also
// appended to it as a line of JSON: the run's input, its output and error,
// its status and how it ended; the expected and the actual bytes of a
// difference and where they first differ; the words of any other failure.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace runner {

// Where the program's standard input comes from.
struct Stdin {
    enum Kind { bytes, closed, file } kind = bytes;
    std::string data; // the bytes, or the path of the file

    static Stdin of(std::string data) { return {bytes, std::move(data)}; }
    static Stdin none() { return {closed, {}}; }
    static Stdin from(std::string path) { return {file, std::move(path)}; }
};

// Where the program's standard output goes: collected, not open at all,
// into a file such as /dev/full, or into a pipe whose reader has gone.
struct Stdout {
    enum Kind { collected, closed, file, broken_pipe } kind = collected;
    std::string path;

    static Stdout collect() { return {collected, {}}; }
    static Stdout none() { return {closed, {}}; }
    static Stdout to(std::string path) { return {file, std::move(path)}; }
    static Stdout without_reader() { return {broken_pipe, {}}; }
};

struct Options {
    Stdin in;
    Stdout out;
    bool ignore_sigpipe = false;
    // The longest a run may take, at most PROGRAMS_TIME_LIMIT seconds when
    // that is set. Besides, a program that moves no byte for PROGRAMS_GRACE
    // seconds (10 by default), reading no input and writing nothing, as once
    // its input has ended or its reader has gone, is stopped: it is waiting
    // or looping for nothing.
    std::chrono::seconds limit{60};
    // A slow peer: the input is given, and the output taken, at most this
    // many bytes at a time, with a pause between pieces (0: at full speed).
    std::size_t piece = 0;
    // Stops and continues the program over and over while it runs, as a
    // user's ^Z and fg would.
    bool interrupt = false;
    // The processor time (seconds) this run may use at most, for a run that
    // must end promptly; within PROGRAMS_CPU_LIMIT where that is set, and
    // 0 for that limit alone.
    double cpu_limit = 0;
};

struct Result {
    std::string out;
    std::string err;
    int status = -1; // exit status, when the program exited
    int signal = 0;  // the signal that ended it, when one did
    // How the run ended: "exited", "signalled", or, when the runner stopped
    // it, "waiting" (idle), "computing" (out of processor time),
    // "too_much_output" or "time_limit".
    std::string ended;
    bool timed_out = false; // stopped by the runner
    std::string stopped;    // then, why, in words
    double seconds = 0;     // the time the run took
    double cpu_seconds = 0; // the processor time of the program's group
    double cpu_limit = 0;   // the processor time it might use, 0 for no limit
};

// The time a run may take at most, limit capped by PROGRAMS_TIME_LIMIT.
std::chrono::seconds time_limit(std::chrono::seconds limit);

// A text of bytes as a JSON string, each byte the code point of its value.
std::string json_bytes(std::string_view bytes);

// Checks a run's exit status; the message says how the run ended instead.
::testing::AssertionResult exits_with(const Result& result, int status);

// The path of a program of the suite.
std::string program_path(std::string_view name);

// The command that starts a program of the suite: its path, after the words
// of the launcher that PROGRAMS_LAUNCHER names (for instance "valgrind -q"
// or an emulator), or else the build's own launcher (the cross build's
// emulator), if any. The words are split at spaces.
std::vector<std::string> program_command(std::string_view name);

Result run(std::string_view program, const Options& options);
Result run(std::string_view program, std::string input);

// Runs a command given whole, argv[0] its path (or a name looked up in PATH),
// as run() does a program.
Result run_command(const std::vector<std::string>& argv, const Options& options);

// For streams too long to hold in memory. A source fills a buffer with the
// next input bytes and says how many, 0 at the end of the input; a sink
// takes each piece of output as it comes.
using Source = std::function<std::size_t(char* buffer, std::size_t room)>;
using Sink = std::function<void(std::string_view piece)>;

// Runs a command as above, but with the bytes of its input, where
// options.in gives bytes, from source, and its collected output handed to
// sink rather than kept in the result.
Result run_command(const std::vector<std::string>& argv, const Options& options, const Source& source,
                   const Sink& sink);

// A readable rendering of bytes: printable ASCII as is, the rest escaped.
std::string escaped(std::string_view bytes, std::size_t limit = 200);

// Checks a whole run: standard output byte for byte, nothing on standard
// error, no signal, and the exit status when one is expected (most programs
// set none of their own, and then any status will do). A failure names the
// program and the input and shows the first differing bytes.
::testing::AssertionResult produces(std::string_view program, const std::string& input, const std::string& expected_out,
                                    std::optional<int> expected_status = std::nullopt);

// Checks that a run wrote nothing on standard error.
::testing::AssertionResult nothing_on_stderr(const Result& result);

// Whether err is one line that names the program, as a failure of the
// standard streams is reported.
::testing::AssertionResult one_line_naming(const std::string& err, std::string_view program);

// Compares two byte strings; the message shows where they first differ.
::testing::AssertionResult same_bytes(std::string_view expected, std::string_view actual);

// The kind of a case of a program's test, which is the first word of its
// full name (Described_Pgcd.Something, Mended/Faults.Something/copie):
//   described    what the exercise fixes, byte for byte;
//   implementer  what the exercise leaves to the implementer, as these
//                programs settle it: the values of variables that no read
//                has set, a quotient by zero, typed values beyond 32 bits,
//                the exit status of a program that sets none;
//   mended       where these programs mend a fault of plain 32-bit C: pgcd
//                in 64 bits, the exact triangle from row 30 on, counts
//                beyond 4 GiB, status 1 and one line on an I/O error;
//   streams      how the programs behave on pipes, terminals and files:
//                prompts seen through a pipe, slow peers, interruptions.
// A check of the project's own tables is no case of a program; its first
// word is Tables.
enum class Kind { described, implementer, mended, streams };

// One row of a table of whole runs: its kind, the bytes given on standard
// input and the bytes expected on standard output. Used with TEST_P and
// INSTANTIATE_CASES, the row's name is its test's name.
struct Case {
    Kind kind;
    std::string name;
    std::string input;
    std::string output;
};

inline void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// A test name made of the letters and digits of the row's name.
std::string case_name(const ::testing::TestParamInfo<Case>& info);

// The rows of the given kind.
std::vector<Case> of_kind(const std::vector<Case>& rows, Kind kind);

// Instantiates the rows of a table under the names of their kinds, so that
// a row of kind mended in the group Large of the suite Pgcd is the case
// Mended_Large/Pgcd.Test/RowName.
#define INSTANTIATE_CASES(group, suite, rows)                                                                          \
    INSTANTIATE_TEST_SUITE_P(Described_##group, suite,                                                                 \
                             ::testing::ValuesIn(::runner::of_kind(rows, ::runner::Kind::described)),                  \
                             ::runner::case_name);                                                                     \
    INSTANTIATE_TEST_SUITE_P(Implementer_##group, suite,                                                               \
                             ::testing::ValuesIn(::runner::of_kind(rows, ::runner::Kind::implementer)),                \
                             ::runner::case_name);                                                                     \
    INSTANTIATE_TEST_SUITE_P(Mended_##group, suite,                                                                    \
                             ::testing::ValuesIn(::runner::of_kind(rows, ::runner::Kind::mended)),                     \
                             ::runner::case_name);                                                                     \
    INSTANTIATE_TEST_SUITE_P(Streams_##group, suite,                                                                   \
                             ::testing::ValuesIn(::runner::of_kind(rows, ::runner::Kind::streams)),                    \
                             ::runner::case_name)

// A program driven like a user at its prompts: standard input and output
// are pipes, or both the same pseudo-terminal.
class Dialogue {
public:
    enum class Through { pipes, terminal };

    Dialogue(std::string_view program, Through through);
    ~Dialogue();
    Dialogue(const Dialogue&) = delete;
    Dialogue& operator=(const Dialogue&) = delete;

    // Waits until the output so far ends with text (a prompt awaiting its
    // answer); false when the program ends, or time runs out, first.
    bool wait_for_ending(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10));
    void send(std::string_view answer);
    // Ends the program's input: closes the pipe, or types end of input.
    void end_input();
    // Waits for the program to end and returns everything it wrote.
    Result finish(std::chrono::milliseconds limit = std::chrono::seconds(10));
    const std::string& output() const { return out_; }

private:
    // Reads what the program wrote within limit; false when it wrote
    // nothing, and then output_ended_ tells whether its output has ended
    // (closed, or beyond the cap).
    bool read_some(std::chrono::milliseconds limit);
    // Whether the program, through pipes, can only be waiting for input
    // that has not been sent: a step that waits for its output then fails
    // at once instead of at the end of the grace.
    bool waits_for_input() const noexcept;
    // Ends the program, if it still runs, and its whole group.
    Result end(std::chrono::milliseconds limit);
    // Shows, with the failures that follow, the program, what it was given
    // so far and how the last step ended.
    void describe(const std::string& outcome) const;

    Through through_;
    std::string program_name_;
    std::string sent_;
    pid_t pid_ = -1;
    int to_program_ = -1;
    int from_program_ = -1;
    int errors_ = -1;
    std::string out_;
    bool output_ended_ = false;
    std::chrono::steady_clock::time_point started_;
    // How long each look at a waiting program lasts.
    static constexpr std::chrono::milliseconds look_{20};
};

} // namespace runner
