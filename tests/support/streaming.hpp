// Helpers for the filters' tests: a shell command line (to show what a
// program leaves in a file offset, or to ask standard tools for an
// independent count), and files of the test's own.
#pragma once

#include "runner.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

namespace streaming {

// Runs a command line with /bin/sh, with no input; its output is collected.
inline runner::Result shell(const std::string& command)
{
    return runner::run_command({"/bin/sh", "-c", command}, runner::Options{});
}

// A word quoted for the shell.
inline std::string quoted(const std::string& word)
{
    std::string text = "'";
    for (char c : word)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// A program of the suite as a shell command line starts it, launcher and all.
inline std::string program(std::string_view name)
{
    std::string line;
    for (const std::string& word : runner::program_command(name)) {
        if (!line.empty())
            line += ' ';
        line += quoted(word);
    }
    return line;
}

// Runs a program on a file whose offset another reader has moved `skipped`
// bytes on, followed by cat on the same descriptor: the output is the
// program's, then whatever the program left unread.
inline runner::Result from_offset(std::string_view name, const std::string& path, std::size_t skipped)
{
    return shell("{ head -c " + std::to_string(skipped) + " > /dev/null; " + program(name) + "; cat; } < " +
                 quoted(path));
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
