#include "runner.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void broken(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void check(int result, const char* what)
{
    if (result != 0) {
        errno = result;
        broken(what);
    }
}

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            broken("pipe");
        read_end = fds[0];
        write_end = fds[1];
    }
};

void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Spawn attributes for a child that starts like one from a shell: SIGPIPE
// at its default (the test process ignores it), unless asked otherwise; in
// a session of its own, so that its whole process group can be ended.
struct Attributes {
    posix_spawnattr_t attr;
    explicit Attributes(bool ignore_sigpipe)
    {
        check(posix_spawnattr_init(&attr), "posix_spawnattr_init");
        sigset_t defaults;
        sigemptyset(&defaults);
        if (!ignore_sigpipe)
            sigaddset(&defaults, SIGPIPE);
        check(posix_spawnattr_setsigdefault(&attr, &defaults), "posix_spawnattr_setsigdefault");
        sigset_t none;
        sigemptyset(&none);
        check(posix_spawnattr_setsigmask(&attr, &none), "posix_spawnattr_setsigmask");
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#ifdef POSIX_SPAWN_SETSID
        flags |= POSIX_SPAWN_SETSID;
#else
        flags |= POSIX_SPAWN_SETPGROUP; // process group 0: its own
#endif
        check(posix_spawnattr_setflags(&attr, flags), "posix_spawnattr_setflags");
    }
    ~Attributes()
    {
        posix_spawnattr_destroy(&attr);
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

struct Actions {
    posix_spawn_file_actions_t actions;
    Actions() { check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init"); }
    ~Actions() { posix_spawn_file_actions_destroy(&actions); }
    Actions(const Actions&) = delete;
    Actions& operator=(const Actions&) = delete;
    void dup(int fd, int target) { check(posix_spawn_file_actions_adddup2(&actions, fd, target), "adddup2"); }
    void close(int fd) { check(posix_spawn_file_actions_addclose(&actions, fd), "addclose"); }
    void open(int target, const std::string& path, int flags)
    {
        check(posix_spawn_file_actions_addopen(&actions, target, path.c_str(), flags, 0644), "addopen");
    }
};

pid_t spawn(const std::vector<std::string>& argv, const Actions& actions, const Attributes& attributes)
{
    // The test process itself must survive a program that stops reading.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int result = posix_spawnp(&pid, argv[0].c_str(), &actions.actions, &attributes.attr, args.data(), environ);
    if (result != 0) {
        errno = result;
        broken("cannot start " + argv[0]);
    }
    return pid;
}

// Ends every process of the group that pid leads (its own session).
void kill_group(pid_t pid)
{
    if (pid > 0)
        ::kill(-pid, SIGKILL);
}

double seconds_of(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Calls visit(pid, fields) for each live process of a process group, where
// fields is the text of its /proc/PID/stat after the name: state ppid pgrp
// session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime
// cstime ... (the name may hold spaces and parentheses, hence after the last
// ')'). False where the system has no /proc.
template <typename Visit>
bool for_each_in_group(pid_t group, Visit visit)
{
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return false;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char text[1024];
        ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0)
            continue;
        text[n] = '\0';
        const char* fields = std::strrchr(text, ')');
        char state = 0;
        long long ppid = 0, pgrp = 0;
        if (fields == nullptr || std::sscanf(fields + 1, " %c %lld %lld", &state, &ppid, &pgrp) != 3 || pgrp != group)
            continue;
        visit(entry->d_name, fields + 1);
    }
    ::closedir(proc);
    return true;
}

// The processor time used so far by the live processes of a process group,
// with that of the children they have reaped; a negative value where the
// system does not tell (no /proc).
double group_cpu_seconds(pid_t group)
{
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    unsigned long long total = 0;
    bool told = ticks > 0 && for_each_in_group(group, [&](const char*, const char* fields) {
                    char state = 0;
                    unsigned long long skip = 0, utime = 0, stime = 0, cutime = 0, cstime = 0;
                    if (std::sscanf(fields, " %c %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu",
                                    &state, &skip, &skip, &skip, &skip, &skip, &skip, &skip, &skip, &skip, &skip,
                                    &utime, &stime, &cutime, &cstime) == 15)
                        total += utime + stime + cutime + cstime;
                });
    return told ? static_cast<double>(total) / static_cast<double>(ticks) : -1;
}

#if defined(__linux__)
// The number that /proc shows for a thread asleep in read(2), learnt once
// from a thread of this process asleep in one: under an emulator the
// host's numbers show, not this build's. -1 where it does not show.
long read_call_number()
{
    static const long number = [] {
        Pipe pipe;
        std::atomic<long> reader_id{0};
        std::thread reader([&] {
            reader_id = ::syscall(SYS_gettid);
            char byte;
            while (::read(pipe.read_end, &byte, 1) < 0 && errno == EINTR) {}
        });
        // However long the thread takes to reach its read on a busy machine
        // or under an emulator: ten seconds is far beyond that.
        long found = -1;
        for (auto until = Clock::now() + std::chrono::seconds(10); found < 0 && Clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::ifstream call("/proc/self/task/" + std::to_string(reader_id.load()) + "/syscall");
            long called = -1;
            std::string first;
            if (reader_id.load() != 0 && call >> called >> first &&
                std::strtoll(first.c_str(), nullptr, 16) == pipe.read_end)
                found = called;
        }
        while (::write(pipe.write_end, "", 1) < 0 && errno == EINTR) {}
        reader.join();
        ::close(pipe.read_end);
        ::close(pipe.write_end);
        return found;
    }();
    return number;
}
#endif

// Whether a process group can only be waiting for input on the pipe whose
// write end is fd: none of its threads can run, and one of them sleeps in a
// read of that pipe, which holds nothing (a read of a pipe that holds bytes
// does not sleep). Nothing the group does can then change until that pipe
// is written to or closed, however loaded the machine. False wherever the
// system does not tell (no /proc, or a thread it may not look into).
bool group_waits_for_input(pid_t group, int fd)
{
#if defined(__linux__)
    struct stat pipe_info {};
    if (::fstat(fd, &pipe_info) != 0 || !S_ISFIFO(pipe_info.st_mode) || read_call_number() < 0)
        return false;
    const std::string our_pipe = "pipe:[" + std::to_string(pipe_info.st_ino) + "]";
    bool runnable = false, reading = false;
    bool told = for_each_in_group(group, [&](const char* pid, const char*) {
        std::string tasks = std::string("/proc/") + pid + "/task";
        DIR* folder = ::opendir(tasks.c_str());
        if (folder == nullptr) {
            runnable = true;
            return;
        }
        while (const dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            std::string task = tasks + "/" + entry->d_name;
            std::ifstream stat(task + "/stat"), call(task + "/syscall");
            std::string line, number, first;
            std::getline(stat, line);
            std::size_t name_end = line.rfind(')');
            char state = name_end != std::string::npos && name_end + 2 < line.size() ? line[name_end + 2] : 'R';
            // S: asleep until an event; anything else may run or is unknown.
            if (state != 'S' || !(call >> number >> first)) {
                runnable = true;
                continue;
            }
            if (number != std::to_string(read_call_number()))
                continue;
            char target[64] = {0};
            std::string link =
                std::string("/proc/") + pid + "/fd/" + std::to_string(std::strtoll(first.c_str(), nullptr, 16));
            ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && our_pipe == std::string_view(target, static_cast<std::size_t>(n)))
                reading = true;
        }
        ::closedir(folder);
    });
    return told && reading && !runnable;
#else
    (void)group;
    (void)fd;
    return false;
#endif
}

int milliseconds_left(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Appends what fd has to give, at most most bytes; false at its end.
bool drain(int fd, std::string& into, std::size_t most = 65536)
{
    char chunk[65536];
    ssize_t n = ::read(fd, chunk, most < sizeof chunk ? most : sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0)
        return false;
    into.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// A number of the environment, or fallback when it is unset, not a
// number, or not above 0.
double number_from_environment(const char* variable, double fallback)
{
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    return *end == '\0' && value > 0 && std::isfinite(value) ? value : fallback;
}

long seconds_from_environment(const char* variable, long fallback)
{
    double value = number_from_environment(variable, -1);
    return value <= 0 ? fallback : std::max(1L, static_cast<long>(value));
}

std::chrono::milliseconds grace()
{
    return std::chrono::milliseconds(static_cast<long long>(number_from_environment("PROGRAMS_GRACE", 10) * 1000));
}

std::size_t output_cap()
{
    return static_cast<std::size_t>(number_from_environment("PROGRAMS_OUTPUT_CAP", 256.0 * 1024 * 1024));
}

// The processor time a run's group may use, 0 for no limit: the
// environment's, or the run's own where that is less.
double cpu_limit(double own = 0)
{
    double limit = number_from_environment("PROGRAMS_CPU_LIMIT", 0);
    return own > 0 && (limit <= 0 || own < limit) ? own : limit;
}

std::string seconds_in_words(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// The facts of the runs and of the failed checks, as JSON lines appended to
// the file that PROGRAMS_FACTS names, each line written at once.
class Facts : public ::testing::EmptyTestEventListener {
public:
    static Facts& get()
    {
        static Facts* facts = [] {
            auto* made = new Facts;
            ::testing::UnitTest::GetInstance()->listeners().Append(made);
            return made;
        }();
        return *facts;
    }

    static const char* path()
    {
        const char* path = std::getenv("PROGRAMS_FACTS");
        return path != nullptr && *path != '\0' ? path : nullptr;
    }
    bool wanted() const { return path() != nullptr; }

    // A JSON object from its fields, each "name": value already encoded.
    void write(const std::vector<std::pair<std::string, std::string>>& fields)
    {
        if (!wanted())
            return;
        std::string line = "{";
        for (const auto& [name, value] : fields) {
            if (line.size() > 1)
                line += ", ";
            line += "\"" + name + "\": " + value;
        }
        line += "}\n";
        int fd = ::open(path(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        for (std::size_t done = 0; done < line.size();) {
            ssize_t n = ::write(fd, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }

    // The fields of a byte string: whole up to 1 MiB, else its first 64 KiB
    // with its size.
    static void add_bytes(std::vector<std::pair<std::string, std::string>>& fields, const std::string& name,
                          std::string_view bytes)
    {
        constexpr std::size_t whole = std::size_t{1} << 20, kept = std::size_t{64} << 10;
        if (bytes.size() <= whole) {
            fields.emplace_back(name, json_bytes(bytes));
            return;
        }
        fields.emplace_back(name, json_bytes(bytes.substr(0, kept)));
        fields.emplace_back(name + "_size", std::to_string(bytes.size()));
        fields.emplace_back(name + "_truncated", "true");
    }

    // The program and input of the last run, for the differences found in
    // what it wrote.
    void last_run(std::string program, std::string input)
    {
        program_ = std::move(program);
        input_ = std::move(input);
    }

    void difference(const char* what, std::string_view expected, std::string_view actual, std::size_t offset)
    {
        reported_ = true;
        std::vector<std::pair<std::string, std::string>> fields{{"event", "\"difference\""}, {"case", case_name()}};
        fields.emplace_back("program", json_bytes(program_));
        add_bytes(fields, "input", input_);
        fields.emplace_back("what", json_bytes(what));
        add_bytes(fields, "expected", expected);
        add_bytes(fields, "actual", actual);
        fields.emplace_back("offset", std::to_string(offset));
        write(fields);
    }

    void failure(std::string_view message)
    {
        reported_ = true;
        write({{"event", "\"failure\""},
               {"case", case_name()},
               {"message", json_bytes(message)},
               {"run", json_bytes(run_words_)}});
    }

    // The last run, or the last step of a dialogue, in words.
    void run_words(std::string words) { run_words_ = std::move(words); }

    // The current case's full name, as JSON. (GoogleTest holds a lock while
    // it reports a failure, so the name is taken when the case starts.)
    std::string case_name() const { return case_.empty() ? "null" : json_bytes(case_); }

    // A failed check that the runner has not described as data already is
    // written in the words that GoogleTest gives it.
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (!result.failed())
            return;
        if (reported_) {
            reported_ = false;
            return;
        }
        // The check's own words, without the trace of the last run, which
        // goes with the failure as "run".
        std::string_view message = result.message();
        message = message.substr(0, message.find("\nGoogle Test trace:"));
        failure(message);
        reported_ = false;
    }
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        reported_ = false;
        case_ = std::string(test.test_suite_name()) + "." + test.name();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        case_.clear();
        run_words_.clear();
    }

private:
    Facts() = default;

    std::string program_, input_, case_, run_words_;
    bool reported_ = false;
};

// The last run of the current test, in words, shown with every failure that
// follows it: which program, given what, with its output where.
class LastRun : public ::testing::EmptyTestEventListener {
public:
    static void describe(const std::string& words)
    {
        static bool listening = [] {
            ::testing::UnitTest::GetInstance()->listeners().Append(new LastRun);
            return true;
        }();
        (void)listening;
        trace().reset();
        trace().emplace(__FILE__, __LINE__, words);
        Facts::get().run_words(words);
    }
    void OnTestEnd(const ::testing::TestInfo&) override { trace().reset(); }

private:
    static std::optional<::testing::ScopedTrace>& trace()
    {
        static std::optional<::testing::ScopedTrace> last;
        return last;
    }
};

// Both listeners are in place before the first test starts.
const bool listening = [] {
    Facts::get();
    LastRun::describe("");
    return true;
}();

std::string program_name(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string in_words(const std::string& name, const std::vector<std::string>& argv, const Options& options,
                     bool streamed)
{
    std::string words = name;
    for (std::size_t i = 1; i < argv.size(); ++i)
        words += " " + argv[i];
    switch (options.in.kind) {
    case Stdin::bytes:
        words += streamed ? " with a generated input stream" : " with input \"" + escaped(options.in.data, 120) + "\"";
        break;
    case Stdin::closed:
        words += " with its input closed";
        break;
    case Stdin::file:
        words += " with its input from " + options.in.data;
        break;
    }
    switch (options.out.kind) {
    case Stdout::collected:
        break;
    case Stdout::closed:
        words += ", its output closed";
        break;
    case Stdout::file:
        words += ", its output into " + options.out.path;
        break;
    case Stdout::broken_pipe:
        words += ", its output into a pipe whose reader has gone";
        break;
    }
    if (options.ignore_sigpipe)
        words += ", SIGPIPE ignored";
    if (options.piece > 0)
        words += ", in pieces of " + std::to_string(options.piece) + " bytes";
    if (options.interrupt)
        words += ", stopped and continued over and over";
    return words;
}

const char* stdin_kind(const Stdin& in, bool streamed)
{
    switch (in.kind) {
    case Stdin::bytes:
        return streamed ? "generated" : "bytes";
    case Stdin::closed:
        return "closed";
    case Stdin::file:
        break;
    }
    return "file";
}

const char* stdout_kind(const Stdout& out)
{
    switch (out.kind) {
    case Stdout::collected:
        return "collected";
    case Stdout::closed:
        return "closed";
    case Stdout::file:
        return "file";
    case Stdout::broken_pipe:
        break;
    }
    return "broken_pipe";
}

// The bytes a run was given on standard input, as far as they can be told.
std::string given_input(const Options& options, bool streamed)
{
    if (options.in.kind == Stdin::bytes && !streamed)
        return options.in.data;
    if (options.in.kind == Stdin::file) {
        struct stat about {};
        if (::stat(options.in.data.c_str(), &about) == 0 && S_ISREG(about.st_mode) && about.st_size <= (2 << 20)) {
            std::ifstream file(options.in.data, std::ios::binary);
            return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        }
    }
    return {};
}

void write_run(const std::string& program, const std::string& input, const char* in_kind, const char* out_kind,
               std::string_view out, std::size_t out_size, const Result& result)
{
    Facts& facts = Facts::get();
    facts.last_run(program, input);
    if (!facts.wanted())
        return;
    std::vector<std::pair<std::string, std::string>> fields{{"event", "\"run\""}, {"case", facts.case_name()}};
    fields.emplace_back("program", json_bytes(program));
    Facts::add_bytes(fields, "input", input);
    fields.emplace_back("stdin", json_bytes(in_kind));
    fields.emplace_back("stdout", json_bytes(out_kind));
    Facts::add_bytes(fields, "out", out);
    if (out_size > out.size()) {
        fields.emplace_back("out_size", std::to_string(out_size));
        fields.emplace_back("out_truncated", "true");
    }
    Facts::add_bytes(fields, "err", result.err);
    fields.emplace_back("status", result.ended == "exited" ? std::to_string(result.status) : "null");
    fields.emplace_back("signal", std::to_string(result.signal));
    fields.emplace_back("ended", json_bytes(result.ended));
    char number[32];
    std::snprintf(number, sizeof number, "%.3f", result.seconds);
    fields.emplace_back("seconds", number);
    std::snprintf(number, sizeof number, "%.3f", result.cpu_seconds);
    fields.emplace_back("cpu_seconds", number);
    std::snprintf(number, sizeof number, "%g", result.cpu_limit);
    fields.emplace_back("cpu_limit", number);
    facts.write(fields);
}

// How a run ends: the program's status, once it has exited, and why the
// runner stopped it, if it did.
struct Ending {
    explicit Ending(pid_t started) : pid(started) {}

    pid_t pid;
    bool exited = false;
    int status = 0;
    rusage usage{};
    std::string stopped_as; // "waiting", "computing", "too_much_output", "time_limit"

    // Whether the program has exited, without waiting, and without reaping
    // it yet: while it is not reaped, its process group cannot be another's.
    bool poll()
    {
        if (!exited) {
            siginfo_t info{};
            exited =
                ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        }
        return exited;
    }

    void stop(const char* why)
    {
        if (stopped_as.empty())
            stopped_as = why;
        kill_group(pid);
    }

    // Waits for the program (killed already, or about to end), then kills
    // whatever of its group is left, and fills in the result.
    void finish(Result& result, Clock::time_point started)
    {
        // What is left of its group goes first, then the program is reaped.
        if (exited)
            kill_group(pid);
        while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
        exited = true;
        result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        result.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
        if (WIFEXITED(status)) {
            result.status = WEXITSTATUS(status);
            result.ended = "exited";
        } else if (WIFSIGNALED(status)) {
            result.signal = WTERMSIG(status);
            result.ended = result.signal == SIGXCPU ? "computing" : "signalled";
        }
        if (!stopped_as.empty()) {
            result.ended = stopped_as;
            result.timed_out = true;
        }
    }
};

// Watches a run's processor time: whether the group has used any since the
// last look, and whether it has used more than its limit.
class Processor {
public:
    explicit Processor(pid_t group) : group_(group) {}

    // Looks again, at most every tenth of a second; true when the group has
    // used processor time since the last look.
    bool busy()
    {
        auto now = Clock::now();
        if (now < next_)
            return false;
        next_ = now + std::chrono::milliseconds(100);
        double used = group_cpu_seconds(group_);
        bool more = used > used_;
        used_ = std::max(used_, used);
        return more;
    }
    double used() const { return used_; }

private:
    pid_t group_;
    double used_ = 0;
    Clock::time_point next_ = Clock::now() + std::chrono::milliseconds(100);
};

// Runs argv as run_command does; collected, when given, is where sink puts
// the output, which the facts then show whole.
Result run_described(const std::string& name, const std::vector<std::string>& argv, const Options& options,
                     const Source& source, const Sink& sink, bool streamed, const std::string* collected = nullptr);

} // namespace

std::string json_bytes(std::string_view bytes)
{
    std::string text = "\"";
    text.reserve(bytes.size() + 2);
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += c;
        } else if (byte == '\n') {
            text += "\\n";
        } else if (byte >= 32 && byte < 127) {
            text += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            text += escape;
        }
    }
    return text + "\"";
}

std::chrono::seconds time_limit(std::chrono::seconds limit)
{
    std::chrono::seconds cap(seconds_from_environment("PROGRAMS_TIME_LIMIT", 0));
    return cap.count() > 0 && cap < limit ? cap : limit;
}

::testing::AssertionResult exits_with(const Result& result, int status)
{
    auto differs = [&](const std::string& actual) {
        Facts::get().difference("status", std::to_string(status), actual, 0);
        return ::testing::AssertionFailure();
    };
    if (result.timed_out)
        return differs(result.ended) << result.stopped;
    if (result.signal != 0)
        return differs("signal " + std::to_string(result.signal))
               << "killed by signal " << result.signal << ", expected status " << status;
    if (result.status != status)
        return differs(std::to_string(result.status)) << "status " << result.status << ", expected " << status;
    return ::testing::AssertionSuccess();
}

std::string program_path(std::string_view name)
{
    const char* folder = std::getenv("PROGRAMS_DIR");
    std::string dir = folder != nullptr && *folder != '\0' ? folder : DEFAULT_PROGRAMS_DIR;
    return dir + "/" + std::string(name);
}

std::vector<std::string> program_command(std::string_view name)
{
    const char* given = std::getenv("PROGRAMS_LAUNCHER");
    std::string_view launcher = given != nullptr ? given : DEFAULT_PROGRAMS_LAUNCHER;
    std::vector<std::string> words;
    for (std::size_t at = 0; at < launcher.size();) {
        std::size_t end = std::min(launcher.find(' ', at), launcher.size());
        if (end > at)
            words.emplace_back(launcher.substr(at, end - at));
        at = end + 1;
    }
    words.push_back(program_path(name));
    return words;
}

Result run(std::string_view program, std::string input)
{
    Options options;
    options.in = Stdin::of(std::move(input));
    return run(program, options);
}

namespace {

Result collected_run(const std::string& name, const std::vector<std::string>& argv, const Options& options)
{
    std::size_t given = 0;
    auto source = [&](char* buffer, std::size_t room) {
        std::size_t n = std::min(room, options.in.data.size() - given);
        std::memcpy(buffer, options.in.data.data() + given, n);
        given += n;
        return n;
    };
    std::string out;
    Result result = run_described(
        name, argv, options, source, [&](std::string_view piece) { out.append(piece); }, false, &out);
    result.out = std::move(out);
    return result;
}

} // namespace

Result run(std::string_view program, const Options& options)
{
    return collected_run(std::string(program), program_command(program), options);
}

Result run_command(const std::vector<std::string>& argv, const Options& options)
{
    return collected_run(program_name(argv[0]), argv, options);
}

Result run_command(const std::vector<std::string>& argv, const Options& options, const Source& source, const Sink& sink)
{
    return run_described(program_name(argv.back()), argv, options, source, sink, true);
}

namespace {

Result run_described(const std::string& name, const std::vector<std::string>& argv, const Options& options,
                     const Source& source, const Sink& sink, bool streamed, const std::string* collected)
{
    const std::string words = in_words(name, argv, options, streamed);
    LastRun::describe(words);
    Result result;
    Actions actions;
    std::optional<Pipe> in, out;
    Pipe err;

    switch (options.in.kind) {
    case Stdin::bytes:
        in.emplace();
        actions.dup(in->read_end, STDIN_FILENO);
        break;
    case Stdin::closed:
        actions.close(STDIN_FILENO);
        break;
    case Stdin::file:
        actions.open(STDIN_FILENO, options.in.data, O_RDONLY);
        break;
    }
    switch (options.out.kind) {
    case Stdout::collected:
        out.emplace();
        actions.dup(out->write_end, STDOUT_FILENO);
        break;
    case Stdout::closed:
        actions.close(STDOUT_FILENO);
        break;
    case Stdout::file:
        actions.open(STDOUT_FILENO, options.out.path, O_WRONLY | O_CREAT | O_TRUNC);
        break;
    case Stdout::broken_pipe:
        out.emplace();
        actions.dup(out->write_end, STDOUT_FILENO);
        close_fd(out->read_end);
        break;
    }
    actions.dup(err.write_end, STDERR_FILENO);

    Attributes attributes(options.ignore_sigpipe);
    const auto limit = time_limit(options.limit);
    const auto idle = grace();
    const std::size_t cap = output_cap();
    const double most_cpu = cpu_limit(options.cpu_limit);
    const auto started = Clock::now();
    const auto deadline = started + limit;
    Ending ending(spawn(argv, actions, attributes));
    Processor processor(ending.pid);

    int to_program = -1, from_program = -1, errors = err.read_end;
    close_fd(err.write_end);
    if (in) {
        close_fd(in->read_end);
        to_program = in->write_end;
        ::fcntl(to_program, F_SETFL, O_NONBLOCK);
    }
    if (out) {
        close_fd(out->write_end);
        from_program = out->read_end; // -1 when the pipe has no reader
    }

    // The input waiting to be sent, input[sent, pending), refilled from the
    // source once it has all gone; the output is read into output. What a
    // streamed run wrote is handed on, and only its first bytes are kept
    // for the facts.
    std::vector<char> input(std::size_t{1} << 20), output(std::size_t{1} << 20);
    std::size_t pending = 0, sent = 0, written = 0;
    std::string first_bytes;
    const std::size_t piece = options.piece > 0 ? options.piece : output.size();
    // A program that moves no byte and uses no processor time for the
    // grace, as one that waits once its input has ended, is stopped.
    auto quiet_until = started + idle;
    auto moved = started;
    auto progress = [&] {
        moved = Clock::now();
        quiet_until = moved + idle;
    };
    bool input_ended = to_program < 0;
    int pause = 1; // ms, between looks at a program that holds no pipe
    for (;;) {
        bool open = from_program >= 0 || errors >= 0 || to_program >= 0;
        if (!open && ending.poll())
            break;
        auto now = Clock::now();
        if ((most_cpu > 0 || now - moved > std::chrono::milliseconds(100)) && processor.busy()) {
            quiet_until = now + idle;
        }
        if (most_cpu > 0 && processor.used() > most_cpu) {
            ending.stop("computing");
            break;
        }
        if (now >= deadline) {
            ending.stop("time_limit");
            break;
        }
        if (now >= quiet_until) {
            ending.stop("waiting");
            break;
        }
        if (result.err.size() + (streamed ? 0 : written) > cap) {
            ending.stop("too_much_output");
            break;
        }
        if (!open) {
            ::usleep(static_cast<useconds_t>(pause) * 1000);
            pause = std::min(pause * 2, 20);
            continue;
        }
        if (to_program >= 0 && sent == pending) {
            pending = source(input.data(), input.size());
            sent = 0;
            if (pending == 0) {
                close_fd(to_program);
                input_ended = true;
                continue;
            }
        }
        pollfd fds[3];
        int count = 0;
        auto watch = [&](int fd, short events) {
            if (fd >= 0)
                fds[count++] = {fd, events, 0};
        };
        watch(from_program, POLLIN);
        watch(errors, POLLIN);
        watch(to_program, POLLOUT);
        int wait = options.interrupt ? 2 : std::min(milliseconds_left(std::min(deadline, quiet_until)), 100);
        if (::poll(fds, static_cast<nfds_t>(count), wait) < 0 && errno != EINTR)
            broken("poll");
        if (options.interrupt) {
            ::kill(-ending.pid, SIGSTOP);
            ::usleep(200);
            ::kill(-ending.pid, SIGCONT);
        }
        if (options.piece > 0)
            ::usleep(100);
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == from_program) {
                ssize_t n = ::read(from_program, output.data(), piece);
                if (n > 0) {
                    auto bytes = std::string_view(output.data(), static_cast<std::size_t>(n));
                    if (streamed && first_bytes.size() < (std::size_t{64} << 10))
                        first_bytes.append(bytes.substr(0, (std::size_t{64} << 10) - first_bytes.size()));
                    written += bytes.size();
                    sink(bytes);
                    progress();
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                    close_fd(from_program);
            } else if (fds[i].fd == errors) {
                if (drain(errors, result.err))
                    progress();
                else
                    close_fd(errors);
            } else if (fds[i].fd == to_program) {
                std::size_t left = pending - sent;
                ssize_t n = ::write(to_program, input.data() + sent, left < piece ? left : piece);
                if (n > 0) {
                    sent += static_cast<std::size_t>(n);
                    progress();
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    close_fd(to_program); // the program stopped reading
                    input_ended = true;
                }
            }
        }
    }
    close_fd(to_program);
    close_fd(from_program);
    close_fd(errors);
    ending.finish(result, started);
    result.cpu_seconds = std::max(result.cpu_seconds, processor.used());
    result.cpu_limit = most_cpu;
    if (result.timed_out) {
        if (result.ended == "waiting") {
            const std::string quiet =
                "did not end within " + seconds_in_words(std::chrono::duration<double>(idle).count()) + " s";
            if (!input_ended)
                result.stopped = quiet + ", neither reading its input nor writing";
            else if (options.out.kind == Stdout::broken_pipe)
                result.stopped = quiet + " after its input ended and its reader had gone";
            else
                result.stopped = quiet + " after its input ended";
        } else if (result.ended == "computing") {
            result.stopped = "still computing after " + seconds_in_words(most_cpu) + " s of processor time";
        } else if (result.ended == "too_much_output") {
            result.stopped = "wrote more than " + std::to_string(cap) + " bytes";
        } else {
            result.stopped = "did not end within " + std::to_string(limit.count()) + " s";
        }
        LastRun::describe(words + ": " + result.stopped);
    }
    write_run(name, given_input(options, streamed), stdin_kind(options.in, streamed), stdout_kind(options.out),
              collected != nullptr ? std::string_view(*collected) : std::string_view(first_bytes), written, result);
    return result;
}

} // namespace

std::string escaped(std::string_view bytes, std::size_t limit)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n')
            text += "\\n";
        else if (c == '\t')
            text += "\\t";
        else if (c == '\\')
            text += "\\\\";
        else if (c >= 32 && c < 127)
            text += static_cast<char>(c);
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    if (bytes.size() > limit)
        text += "...";
    return text;
}

namespace {

// Compares two byte strings, and records where they differ as the facts of
// what: "stdout" or "stderr".
::testing::AssertionResult compare(const char* what, std::string_view expected, std::string_view actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    Facts::get().difference(what, expected, actual, at);
    std::size_t from = at < 40 ? 0 : at - 40;
    auto around = [&](std::string_view bytes) {
        return from >= bytes.size() ? std::string("<end>") : escaped(bytes.substr(from, 80), 80);
    };
    return ::testing::AssertionFailure() << "outputs differ at byte " << at << " (expected " << expected.size()
                                         << " bytes, got " << actual.size() << ")\n  expected from byte " << from
                                         << ": \"" << around(expected) << "\"\n  actual   from byte " << from << ": \""
                                         << around(actual) << "\"";
}

} // namespace

::testing::AssertionResult same_bytes(std::string_view expected, std::string_view actual)
{
    return compare("stdout", expected, actual);
}

::testing::AssertionResult nothing_on_stderr(const Result& result)
{
    if (auto same = compare("stderr", "", result.err); !same)
        return ::testing::AssertionFailure() << "wrote on standard error: \"" << escaped(result.err) << "\"";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult one_line_naming(const std::string& err, std::string_view program)
{
    if (err.empty() || err.back() != '\n' || err.find('\n') != err.size() - 1) {
        Facts::get().failure("expected one line on standard error naming " + std::string(program) + ", got \"" +
                             escaped(err) + "\"");
        return ::testing::AssertionFailure() << "not one line: \"" << runner::escaped(err) << "\"";
    }
    if (err.find(program) == std::string::npos) {
        Facts::get().failure("the line on standard error does not name " + std::string(program) + ": \"" +
                             escaped(err) + "\"");
        return ::testing::AssertionFailure() << "does not name " << program << ": \"" << runner::escaped(err) << "\"";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult produces(std::string_view program, const std::string& input, const std::string& expected_out,
                                    std::optional<int> expected_status)
{
    Result result = run(program, input);
    auto failure = [&] {
        return ::testing::AssertionFailure() << program << " with input \"" << escaped(input) << "\": ";
    };
    if (result.timed_out) {
        Facts::get().failure(std::string(program) + " " + result.stopped);
        return failure() << result.stopped;
    }
    if (result.signal != 0) {
        Facts::get().failure(std::string(program) + " was killed by signal " + std::to_string(result.signal));
        return failure() << "killed by signal " << result.signal << "; stderr: " << escaped(result.err);
    }
    if (auto same = compare("stdout", expected_out, result.out); !same)
        return failure() << same.message();
    if (auto same = compare("stderr", "", result.err); !same)
        return failure() << "wrote on standard error: \"" << escaped(result.err) << "\"";
    if (expected_status && result.status != *expected_status) {
        Facts::get().difference("status", std::to_string(*expected_status), std::to_string(result.status), 0);
        return failure() << "status " << result.status << ", expected " << *expected_status;
    }
    return ::testing::AssertionSuccess();
}

std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    std::string name;
    bool capital = true;
    for (char c : info.param.name) {
        bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter_or_digit) {
            capital = true;
            continue;
        }
        name += capital && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        capital = false;
    }
    return name.empty() ? "Case" + std::to_string(info.index) : name;
}

std::vector<Case> of_kind(const std::vector<Case>& rows, Kind kind)
{
    std::vector<Case> chosen;
    for (const Case& row : rows)
        if (row.kind == kind)
            chosen.push_back(row);
    return chosen;
}

Dialogue::Dialogue(std::string_view program, Through through)
    : through_(through), program_name_(program), started_(Clock::now())
{
    describe("");
    Actions actions;
    Pipe err;
    if (through == Through::pipes) {
        Pipe in, out;
        actions.dup(in.read_end, STDIN_FILENO);
        actions.dup(out.write_end, STDOUT_FILENO);
        actions.dup(err.write_end, STDERR_FILENO);
        pid_ = spawn(program_command(program), actions, Attributes(false));
        ::close(in.read_end);
        ::close(out.write_end);
        to_program_ = in.write_end;
        from_program_ = out.read_end;
    } else {
        int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            broken("pseudo-terminal");
        std::string slave = ::ptsname(master);
        // Keep line editing, so that ^D ends the input, but echo nothing and
        // translate nothing, so that the output is the program's own bytes.
        int terminal = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios modes{};
        if (terminal < 0 || ::tcgetattr(terminal, &modes) != 0)
            broken("pseudo-terminal");
        modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        ::tcsetattr(terminal, TCSANOW, &modes);
        actions.dup(terminal, STDIN_FILENO);
        actions.dup(terminal, STDOUT_FILENO);
        actions.dup(err.write_end, STDERR_FILENO);
        pid_ = spawn(program_command(program), actions, Attributes(false));
        ::close(terminal);
        to_program_ = master;
        from_program_ = master;
    }
    ::close(err.write_end);
    errors_ = err.read_end;
}

Dialogue::~Dialogue()
{
    // A dialogue given up before its end (a prompt that did not come): the
    // program is waiting, and is ended.
    if (pid_ > 0)
        end(std::chrono::milliseconds(-1));
    if (to_program_ != from_program_)
        close_fd(to_program_);
    close_fd(from_program_);
    close_fd(errors_);
}

bool Dialogue::read_some(std::chrono::milliseconds limit)
{
    // Beyond the cap, nothing more is taken: the program is then waiting
    // for a reader, and is stopped as such.
    if (out_.size() > output_cap()) {
        output_ended_ = true;
        return false;
    }
    pollfd fd{from_program_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(limit.count())) <= 0)
        return false;
    output_ended_ = !drain(from_program_, out_);
    return !output_ended_;
}

bool Dialogue::wait_for_ending(std::string_view text, std::chrono::milliseconds limit)
{
    // A prompt that has not come within the grace of a run is not coming;
    // nor is one that a program reading its pipe, which holds nothing, has
    // not shown: it waits for an answer first.
    limit = std::min<std::chrono::milliseconds>(limit, grace());
    auto deadline = Clock::now() + limit;
    while (!std::string_view(out_).ends_with(text)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        bool read = left.count() > 0 && read_some(std::min<std::chrono::milliseconds>(left, look_));
        if (!read && !output_ended_ && Clock::now() < deadline && !waits_for_input())
            continue;
        if (!read) {
            std::string tail = out_.size() > 80 ? out_.substr(out_.size() - 80) : out_;
            describe("waited in vain for \"" + escaped(text, 80) + "\", the output so far ends with \"" +
                     escaped(tail, 80) + "\"");
            return false;
        }
    }
    return true;
}

bool Dialogue::waits_for_input() const noexcept
{
    // Seen twice, a little apart, so that no thread woke between the looks
    // at each; until then, the program is let be, as it is when a look
    // fails (out of memory, say).
    try {
        if (through_ != Through::pipes || to_program_ < 0 || !group_waits_for_input(pid_, to_program_))
            return false;
        std::this_thread::sleep_for(look_);
        pollfd fd{from_program_, POLLIN, 0};
        return ::poll(&fd, 1, 0) == 0 && group_waits_for_input(pid_, to_program_);
    } catch (const std::exception&) {
        return false;
    }
}

void Dialogue::describe(const std::string& outcome) const
{
    std::string words =
        program_name_ + (through_ == Through::terminal ? " driven on a terminal" : " driven through pipes");
    if (!sent_.empty())
        words += ", given \"" + escaped(sent_, 120) + "\"";
    LastRun::describe(outcome.empty() ? words : words + ": " + outcome);
}

void Dialogue::send(std::string_view answer)
{
    sent_ += answer;
    describe("");
    for (std::size_t done = 0; done < answer.size();) {
        ssize_t n = ::write(to_program_, answer.data() + done, answer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            broken("write to program");
        done += static_cast<std::size_t>(n);
    }
}

void Dialogue::end_input()
{
    if (through_ == Through::pipes)
        close_fd(to_program_);
    else
        send("\x04"); // the terminal's end-of-input character, at the start of a line
}

Result Dialogue::finish(std::chrono::milliseconds limit)
{
    return end(limit);
}

Result Dialogue::end(std::chrono::milliseconds limit)
{
    // As a run: the whole limit at most, and the grace of idleness, in which
    // neither a byte nor processor time counts as waiting.
    const auto idle = grace();
    const double most_cpu = cpu_limit();
    const bool abandoned = limit.count() < 0;
    auto deadline = Clock::now() + std::min<std::chrono::milliseconds>(limit, time_limit(std::chrono::seconds(60)));
    Ending ending(pid_);
    Processor processor(pid_);
    auto quiet_until = std::min(deadline, Clock::now() + idle);
    bool ended_output = false, waited_for_input = false;
    while (!ending.poll()) {
        auto now = Clock::now();
        if (abandoned) {
            ending.stop("waiting");
            break;
        }
        if (most_cpu > 0 && processor.used() > most_cpu) {
            ending.stop("computing");
            break;
        }
        if (now >= quiet_until) {
            ending.stop(now >= deadline ? "time_limit" : out_.size() > output_cap() ? "too_much_output" : "waiting");
            break;
        }
        auto left = std::min<std::chrono::milliseconds>(
            std::chrono::duration_cast<std::chrono::milliseconds>(quiet_until - now), std::chrono::milliseconds(100));
        bool read = false;
        if (ended_output) {
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(2)));
        } else {
            auto before = out_.size();
            read = read_some(left);
            // The end of its output (a closed pipe, a terminal hung up) or
            // the cap: nothing more to read while it runs.
            ended_output = !read && (Clock::now() - now < left || out_.size() > output_cap());
            read = read || out_.size() > before;
        }
        if (read || processor.busy()) {
            quiet_until = std::min(deadline, Clock::now() + idle);
        } else if (waits_for_input()) {
            ending.stop("waiting");
            waited_for_input = true;
            break;
        }
    }
    Result result;
    ending.finish(result, started_);
    pid_ = -1;
    // What the program wrote before it ended, up to the end of its pipes.
    while (out_.size() <= output_cap() && read_some(std::chrono::milliseconds(0))) {}
    while (drain(errors_, result.err)) {}
    result.cpu_seconds = std::max(result.cpu_seconds, processor.used());
    result.cpu_limit = most_cpu;
    if (result.timed_out) {
        if (result.ended == "computing")
            result.stopped = "still computing after " + seconds_in_words(most_cpu) + " s of processor time";
        else if (result.ended == "too_much_output")
            result.stopped = "wrote more than " + std::to_string(output_cap()) + " bytes";
        else if (waited_for_input)
            result.stopped = "sat reading its input, which held nothing more and was still open";
        else
            result.stopped =
                "did not end within " + seconds_in_words(std::chrono::duration<double>(idle).count()) + " s of silence";
        describe(result.stopped);
    }
    result.out = out_;
    write_run(program_name_, sent_, "bytes", "collected", out_, out_.size(), result);
    return result;
}

} // namespace runner
