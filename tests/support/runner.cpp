#include "runner.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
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
// at its default (the test process ignores it), unless asked otherwise.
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
        check(posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
              "posix_spawnattr_setflags");
    }
    ~Attributes() { posix_spawnattr_destroy(&attr); }
};

struct Actions {
    posix_spawn_file_actions_t actions;
    Actions() { check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init"); }
    ~Actions() { posix_spawn_file_actions_destroy(&actions); }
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

void record_status(Result& result, int status)
{
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
}

// Waits for pid, killing it once the deadline has passed.
void reap(pid_t pid, Clock::time_point deadline, Result& result)
{
    if (deadline < Clock::now())
        deadline = Clock::now();
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            record_status(result, status);
            return;
        }
        if (Clock::now() >= deadline) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            record_status(result, status);
            return;
        }
        ::usleep(1000);
    }
}

int milliseconds_left(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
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

long seconds_from_environment(const char* variable, long fallback)
{
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    return *end == '\0' && value > 0 ? value : fallback;
}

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
    }
    void OnTestEnd(const ::testing::TestInfo&) override { trace().reset(); }

private:
    static std::optional<::testing::ScopedTrace>& trace()
    {
        static std::optional<::testing::ScopedTrace> last;
        return last;
    }
};

std::string program_name(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string in_words(const std::vector<std::string>& argv, const Options& options, bool streamed)
{
    std::string words = program_name(argv[0]);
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

Result run_described(const std::vector<std::string>& argv, const Options& options, const Source& source,
                     const Sink& sink, bool streamed);

} // namespace

std::chrono::seconds time_limit(std::chrono::seconds limit)
{
    std::chrono::seconds cap(seconds_from_environment("PROGRAMS_TIME_LIMIT", 0));
    return cap.count() > 0 && cap < limit ? cap : limit;
}

::testing::AssertionResult exits_with(const Result& result, int status)
{
    if (result.timed_out)
        return ::testing::AssertionFailure() << result.stopped;
    if (result.signal != 0)
        return ::testing::AssertionFailure() << "killed by signal " << result.signal << ", expected status " << status;
    if (result.status != status)
        return ::testing::AssertionFailure() << "status " << result.status << ", expected " << status;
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

Result run(std::string_view program, const Options& options)
{
    return run_command(program_command(program), options);
}

Result run_command(const std::vector<std::string>& argv, const Options& options)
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
        argv, options, source, [&](std::string_view piece) { out.append(piece); }, false);
    result.out = std::move(out);
    return result;
}

Result run_command(const std::vector<std::string>& argv, const Options& options, const Source& source, const Sink& sink)
{
    return run_described(argv, options, source, sink, true);
}

namespace {

Result run_described(const std::vector<std::string>& argv, const Options& options, const Source& source,
                     const Sink& sink, bool streamed)
{
    const std::string words = in_words(argv, options, streamed);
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
    const std::chrono::seconds grace(seconds_from_environment("PROGRAMS_GRACE", 10));
    auto deadline = Clock::now() + limit;
    pid_t pid = spawn(argv, actions, attributes);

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
    // source once it has all gone; the output is read into output.
    std::vector<char> input(std::size_t{1} << 20), output(std::size_t{1} << 20);
    std::size_t pending = 0, sent = 0;
    const std::size_t piece = options.piece > 0 ? options.piece : output.size();
    // A program that moves no byte for grace, reading none of its input
    // and writing nothing, is waiting or looping for nothing: it is stopped.
    auto quiet_until = Clock::now() + grace;
    auto progress = [&] { quiet_until = Clock::now() + grace; };
    bool input_ended = to_program < 0;
    auto until = [&] { return std::min(deadline, quiet_until); };
    while ((from_program >= 0 || errors >= 0 || to_program >= 0) && Clock::now() < until()) {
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
        int wait = options.interrupt ? 2 : milliseconds_left(until());
        if (::poll(fds, static_cast<nfds_t>(count), wait) < 0 && errno != EINTR)
            broken("poll");
        if (options.interrupt) {
            ::kill(pid, SIGSTOP);
            ::usleep(200);
            ::kill(pid, SIGCONT);
        }
        if (options.piece > 0)
            ::usleep(100);
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == from_program) {
                ssize_t n = ::read(from_program, output.data(), piece);
                if (n > 0) {
                    sink(std::string_view(output.data(), static_cast<std::size_t>(n)));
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
    reap(pid, until(), result);
    if (result.timed_out) {
        const std::string quiet = "did not end within " + std::to_string(grace.count()) + " s";
        if (quiet_until < deadline && !input_ended) {
            result.stopped = quiet + ", neither reading its input nor writing";
        } else if (quiet_until < deadline) {
            result.stopped = quiet + " after its input ended";
            if (options.out.kind == Stdout::broken_pipe)
                result.stopped += " and its reader had gone";
        } else {
            result.stopped = "did not end within " + std::to_string(limit.count()) + " s";
        }
        LastRun::describe(words + ": " + result.stopped);
    }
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

::testing::AssertionResult same_bytes(std::string_view expected, std::string_view actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    std::size_t from = at < 40 ? 0 : at - 40;
    auto around = [&](std::string_view bytes) {
        return from >= bytes.size() ? std::string("<end>") : escaped(bytes.substr(from, 80), 80);
    };
    return ::testing::AssertionFailure() << "outputs differ at byte " << at << " (expected " << expected.size()
                                         << " bytes, got " << actual.size() << ")\n  expected from byte " << from
                                         << ": \"" << around(expected) << "\"\n  actual   from byte " << from << ": \""
                                         << around(actual) << "\"";
}

::testing::AssertionResult one_line_naming(const std::string& err, std::string_view program)
{
    if (err.empty() || err.back() != '\n' || err.find('\n') != err.size() - 1)
        return ::testing::AssertionFailure() << "not one line: \"" << runner::escaped(err) << "\"";
    if (err.find(program) == std::string::npos)
        return ::testing::AssertionFailure() << "does not name " << program << ": \"" << runner::escaped(err) << "\"";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult produces(std::string_view program, const std::string& input, const std::string& expected_out,
                                    std::optional<int> expected_status)
{
    Result result = run(program, input);
    auto failure = [&] {
        return ::testing::AssertionFailure() << program << " with input \"" << escaped(input) << "\": ";
    };
    if (result.timed_out)
        return failure() << result.stopped;
    if (result.signal != 0)
        return failure() << "killed by signal " << result.signal << "; stderr: " << escaped(result.err);
    if (auto same = same_bytes(expected_out, result.out); !same)
        return failure() << same.message();
    if (!result.err.empty())
        return failure() << "wrote on standard error: \"" << escaped(result.err) << "\"";
    if (expected_status && result.status != *expected_status)
        return failure() << "status " << result.status << ", expected " << *expected_status;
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

Dialogue::Dialogue(std::string_view program, Through through) : through_(through), program_name_(program)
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
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (to_program_ != from_program_)
        close_fd(to_program_);
    close_fd(from_program_);
    close_fd(errors_);
}

bool Dialogue::read_some(std::chrono::milliseconds limit)
{
    pollfd fd{from_program_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(limit.count())) <= 0)
        return false;
    return drain(from_program_, out_);
}

bool Dialogue::wait_for_ending(std::string_view text, std::chrono::milliseconds limit)
{
    // A prompt that has not come within the grace of a run is not coming.
    limit = std::min<std::chrono::milliseconds>(limit,
                                                std::chrono::seconds(seconds_from_environment("PROGRAMS_GRACE", 10)));
    auto deadline = Clock::now() + limit;
    while (!std::string_view(out_).ends_with(text)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !read_some(left)) {
            std::string tail = out_.size() > 80 ? out_.substr(out_.size() - 80) : out_;
            describe("waited in vain for \"" + escaped(text, 80) + "\", the output so far ends with \"" +
                     escaped(tail, 80) + "\"");
            return false;
        }
    }
    return true;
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
    // As a run: the whole limit at most, and the grace of silence.
    const std::chrono::seconds grace(seconds_from_environment("PROGRAMS_GRACE", 10));
    auto deadline = Clock::now() + std::min<std::chrono::milliseconds>(limit, time_limit(std::chrono::seconds(60)));
    auto until = [&] { return std::min(deadline, Clock::now() + grace); };
    auto quiet_until = until();
    while (Clock::now() < quiet_until) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(quiet_until - Clock::now());
        if (!read_some(left))
            break;
        quiet_until = until();
    }
    Result result;
    reap(pid_, quiet_until, result);
    if (result.timed_out) {
        result.stopped = "did not end within " + std::to_string(grace.count()) + " s of silence";
        describe(result.stopped);
    }
    pid_ = -1;
    while (drain(errors_, result.err)) {}
    result.out = out_;
    return result;
}

} // namespace runner
