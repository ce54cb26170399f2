// Runs for the filters' tests that the runner does not cover: a shell
// command line (to show what a program leaves in a file offset, or to ask
// standard tools for an independent count), and a program fed and read as
// streams too long to hold in memory.
#pragma once

#include "runner.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace streaming {

// Fills a buffer with the next input bytes and says how many; 0 ends the
// input.
using Source = std::function<std::size_t(char* buffer, std::size_t room)>;
// Takes each piece of output as it comes.
using Sink = std::function<void(std::string_view piece)>;

// Starts argv[0], feeds its standard input from source and hands its
// standard output to sink; standard error is collected. SIGPIPE is at its
// default in the program, as when a shell starts it.
inline runner::Result run(const std::vector<std::string>& argv, const Source& source, const Sink& sink,
                          std::chrono::seconds limit = std::chrono::seconds(120))
{
    std::signal(SIGPIPE, SIG_IGN); // for this process, which writes to the program
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int started = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (started != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(started));
    }

    runner::Result result;
    int to_program = in[1], from_program = out[0], errors = err[0];
    ::fcntl(to_program, F_SETFL, O_NONBLOCK);
    std::vector<char> input(1 << 20), output(1 << 20);
    std::size_t pending = 0, sent = 0;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while ((to_program >= 0 || from_program >= 0 || errors >= 0) && std::chrono::steady_clock::now() < deadline) {
        if (to_program >= 0 && sent == pending) {
            pending = source(input.data(), input.size());
            sent = 0;
            if (pending == 0) {
                ::close(to_program);
                to_program = -1;
            }
        }
        pollfd fds[3];
        nfds_t count = 0;
        for (auto [fd, events] : {std::pair{to_program, POLLOUT}, {from_program, POLLIN}, {errors, POLLIN}})
            if (fd >= 0)
                fds[count++] = {fd, static_cast<short>(events), 0};
        if (count == 0 || ::poll(fds, count, 1000) <= 0)
            continue;
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            int fd = fds[i].fd;
            if (fd == to_program) {
                ssize_t n = ::write(fd, input.data() + sent, pending - sent);
                if (n > 0)
                    sent += static_cast<std::size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    ::close(to_program); // the program stopped reading
                    to_program = -1;
                }
                continue;
            }
            ssize_t n = ::read(fd, output.data(), output.size());
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0) {
                ::close(fd);
                (fd == from_program ? from_program : errors) = -1;
            } else if (fd == from_program) {
                sink(std::string_view(output.data(), static_cast<std::size_t>(n)));
            } else {
                result.err.append(output.data(), static_cast<std::size_t>(n));
            }
        }
    }
    for (int fd : {to_program, from_program, errors})
        if (fd >= 0)
            ::close(fd);
    int status = 0;
    if (std::chrono::steady_clock::now() >= deadline) {
        result.timed_out = true;
        ::kill(pid, SIGKILL);
    }
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

// Runs a command line with /bin/sh, with no input; its output is collected.
inline runner::Result shell(const std::string& command)
{
    std::string out;
    runner::Result result = run(
        {"/bin/sh", "-c", command}, [](char*, std::size_t) { return std::size_t{0}; },
        [&](std::string_view piece) { out.append(piece); });
    result.out = std::move(out);
    return result;
}

// A word quoted for the shell.
inline std::string quoted(const std::string& word)
{
    std::string text = "'";
    for (char c : word)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// A file of the test's own, removed with the object.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string_view bytes = {})
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "filters-test-XXXXXX").string();
        int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            throw std::runtime_error("mkstemp");
        ::close(fd);
        path_ = pattern;
        write(bytes);
    }
    ~TemporaryFile() { std::filesystem::remove(path_); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }

    void write(std::string_view bytes) const
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::string read() const
    {
        std::ifstream file(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    std::string path_;
};

// The size of the programs' input buffer, where blocks of a file end.
inline constexpr std::size_t block = std::size_t{256} * 1024;

} // namespace streaming
