// The runner's own policies, on small shell and perl commands: a program
// that computes is not taken for one that waits, one that computes too long
// or writes too much is stopped and said so, nothing of a run outlives it,
// and the facts of a run are written as JSON lines.
#include "runner.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Sets an environment variable for the time of a test.
class Setting {
public:
    Setting(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~Setting()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

runner::Result run(const std::string& script)
{
    runner::Options options;
    options.in = runner::Stdin::of("");
    options.limit = std::chrono::seconds(30);
    return runner::run_command({"/bin/sh", "-c", script}, options);
}

// A busy processor until the program's own processor time passes 0.8 s,
// however fast the processor and whatever else the machine does, then a
// line; and a loop without end.
const std::string computes =
    "exec perl -e 'until ((times)[0] + (times)[1] >= 0.8) { $i++ for 1 .. 1e5 } print \"done\\n\"'";
const std::string loops = "exec perl -e '1 while 1'";

TEST(Runner, AProgramThatComputesIsNotWaiting)
{
    Setting grace("PROGRAMS_GRACE", "0.5");
    runner::Result result = run(computes);
    EXPECT_EQ(result.ended, "exited") << result.stopped;
    EXPECT_EQ(result.out, "done\n");
    EXPECT_GT(result.cpu_seconds, 0.5);
}

TEST(Runner, AProgramBeyondItsProcessorTimeIsStillComputing)
{
    Setting limit("PROGRAMS_CPU_LIMIT", "0.5");
    runner::Result result = run(loops);
    EXPECT_EQ(result.ended, "computing");
    EXPECT_TRUE(result.timed_out);
    EXPECT_GE(result.cpu_seconds, 0.5);
    EXPECT_NE(result.stopped.find("still computing"), std::string::npos) << result.stopped;
}

TEST(Runner, AProgramKilledBySigxcpuIsComputing)
{
    runner::Result result = run("ulimit -S -t 1 && " + loops);
    EXPECT_EQ(result.signal, SIGXCPU);
    EXPECT_EQ(result.ended, "computing");
}

TEST(Runner, AnIdleProgramIsWaiting)
{
    Setting grace("PROGRAMS_GRACE", "0.5");
    runner::Result result = run("exec sleep 30");
    EXPECT_EQ(result.ended, "waiting");
    EXPECT_TRUE(result.timed_out);
    EXPECT_LT(result.seconds, 29) << "stopped at its time limit, not as idle";
}

TEST(Runner, AFloodIsStoppedAtTheCap)
{
    Setting cap("PROGRAMS_OUTPUT_CAP", "1000000");
    runner::Result result = run("exec yes");
    EXPECT_EQ(result.ended, "too_much_output");
    EXPECT_GT(result.out.size(), 1000000U);
    EXPECT_LT(result.out.size(), 1000000U + (2U << 20)) << "kept far beyond the cap";
}

TEST(Runner, ARunsOwnProcessorBudgetStopsItWithinTheEnvironments)
{
    Setting limit("PROGRAMS_CPU_LIMIT", "20");
    runner::Options options;
    options.in = runner::Stdin::of("");
    options.cpu_limit = 0.3;
    runner::Result result = runner::run_command({"/bin/sh", "-c", loops}, options);
    EXPECT_EQ(result.ended, "computing");
    EXPECT_LT(result.cpu_seconds, 5) << "ran on to the environment's limit";
    EXPECT_EQ(result.cpu_limit, 0.3);
    EXPECT_NE(result.stopped.find("after 0.3 s"), std::string::npos) << result.stopped;
}

// Small shell programs in a folder of their own, which the runner looks in
// for the time of a test; started by the shell, natively on every build.
class Scripts {
public:
    explicit Scripts(const std::vector<std::pair<std::string, std::string>>& scripts)
        : folder_(std::filesystem::temp_directory_path() / ("runner-scripts-" + std::to_string(::getpid()))),
          created_(std::filesystem::create_directories(folder_)),
          dir_("PROGRAMS_DIR", folder_.string()),
          launcher_("PROGRAMS_LAUNCHER", "/bin/sh")
    {
        for (const auto& [name, text] : scripts)
            std::ofstream(folder_ / name) << text << "\n";
    }
    ~Scripts() { std::filesystem::remove_all(folder_); }
    Scripts(const Scripts&) = delete;
    Scripts& operator=(const Scripts&) = delete;

private:
    std::filesystem::path folder_;
    bool created_;
    Setting dir_, launcher_;
};

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A program that reads its empty pipe has shown all it will show until it
// is answered: a prompt it has not written yet is not awaited for the whole
// grace, nor is its end. One that sleeps, or computes, before its prompt
// is awaited.
TEST(Runner, AProgramReadingItsEmptyInputIsSeenWaitingAtOnce)
{
    Setting grace("PROGRAMS_GRACE", "20");
    Scripts scripts(
        {{"reads_first", "read answer; printf 'prompt: '; read again"},
         {"sleeps_first", "sleep 1; printf 'prompt: '; read answer"},
         {"computes_first", computes.substr(std::string("exec ").size()) + " && printf 'prompt: ' && read answer"},
         {"reads_all", "cat > /dev/null"}});
    using Through = runner::Dialogue::Through;
    {
        auto started = std::chrono::steady_clock::now();
        runner::Dialogue program("reads_first", Through::pipes);
        EXPECT_FALSE(program.wait_for_ending("prompt: "));
        EXPECT_LT(seconds_since(started), 10) << "waited for the grace";
    }
    for (const char* name : {"sleeps_first", "computes_first"}) {
        runner::Dialogue program(name, Through::pipes);
        EXPECT_TRUE(program.wait_for_ending("prompt: ")) << name;
        program.send("yes\n");
        EXPECT_EQ(program.finish().ended, "exited") << name;
    }
    {
        auto started = std::chrono::steady_clock::now();
        runner::Dialogue program("reads_all", Through::pipes);
        program.send("abc\n");
        runner::Result result = program.finish(std::chrono::seconds(30)); // its input still open
        EXPECT_EQ(result.ended, "waiting");
        EXPECT_NE(result.stopped.find("reading its input"), std::string::npos) << result.stopped;
        EXPECT_LT(seconds_since(started), 10) << "waited for the grace";
    }
}

bool gone(pid_t pid)
{
    // Killed, then reaped by whoever adopted it, which a busy machine can
    // delay: ten seconds is far beyond that.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < until;) {
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Runner, NothingOfARunOutlivesIt)
{
    // A child left behind in the background, whose parent has ended.
    runner::Result result = run("sleep 30 > /dev/null 2>&1 & echo $!");
    ASSERT_EQ(result.ended, "exited") << result.stopped;
    pid_t left = static_cast<pid_t>(std::atol(result.out.c_str()));
    ASSERT_GT(left, 0) << result.out;
    EXPECT_TRUE(gone(left)) << "process " << left << " is still there";
}

// The lines of a file of facts, which is removed.
std::vector<std::string> lines_of(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    std::filesystem::remove(path);
    return lines;
}

TEST(Runner, WritesTheFactsOfARunAsJsonLines)
{
    auto path = std::filesystem::temp_directory_path() / ("runner-facts-" + std::to_string(::getpid()));
    std::filesystem::remove(path);
    {
        Setting facts("PROGRAMS_FACTS", path.string());
        runner::Options options;
        options.in = runner::Stdin::of(std::string("a\0\xff\n", 4));
        runner::Result result = runner::run_command({"/bin/sh", "-c", "cat; printf 'x\"\\\\' >&2; exit 3"}, options);
        EXPECT_EQ(result.status, 3);
    }
    std::vector<std::string> lines = lines_of(path);
    ASSERT_EQ(lines.size(), 1U);
    const std::string& line = lines[0];
    for (const std::string& field :
         {std::string(R"("event": "run")"), std::string(R"("input": "a\u0000\u00ff\n")"),
          std::string(R"("out": "a\u0000\u00ff\n")"), std::string(R"("err": "x\"\\")"), std::string(R"("status": 3)"),
          std::string(R"("signal": 0)"), std::string(R"("ended": "exited")"), std::string(R"("stdin": "bytes")"),
          std::string(R"("stdout": "collected")")})
        EXPECT_NE(line.find(field), std::string::npos) << field << " not in " << line;
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
}

TEST(Runner, WritesAFailedComparisonAsADifference)
{
    auto path = std::filesystem::temp_directory_path() / ("runner-differences-" + std::to_string(::getpid()));
    std::filesystem::remove(path);
    {
        Setting facts("PROGRAMS_FACTS", path.string());
        runner::Result result = run("printf abcX");
        EXPECT_FALSE(runner::same_bytes("abcd", result.out));
    }
    std::vector<std::string> lines = lines_of(path);
    ASSERT_EQ(lines.size(), 2U);
    for (const std::string& field : {std::string(R"("event": "difference")"), std::string(R"("what": "stdout")"),
                                     std::string(R"("expected": "abcd")"), std::string(R"("actual": "abcX")"),
                                     std::string(R"("offset": 3)"), std::string(R"("program": "sh")")})
        EXPECT_NE(lines[1].find(field), std::string::npos) << field << " not in " << lines[1];
}

TEST(Runner, EscapesEveryByteAsItsCodePoint)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    std::string json = runner::json_bytes(all);
    EXPECT_TRUE(json.starts_with("\"\\u0000\\u0001")) << json.substr(0, 20);
    EXPECT_NE(json.find("\\u0009\\n\\u000b"), std::string::npos);
    EXPECT_NE(json.find(" !\\\"#"), std::string::npos);
    EXPECT_NE(json.find("[\\\\]"), std::string::npos);
    EXPECT_NE(json.find("~\\u007f\\u0080"), std::string::npos);
    EXPECT_TRUE(json.ends_with("\\u00fe\\u00ff\""));
}

} // namespace
