// The only messages the programs ever write to standard error: one line
// when a standard stream fails, naming the program and the system's reason.
#pragma once

#include "console/platform.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace console {

inline const char* program_name()
{
    return platform::program_name();
}

// Writes "name: stream: reason" and a new line on standard error. A failure
// to write that line has nowhere left to be reported, so it is ignored.
inline void report(std::string_view stream, int error)
{
    char line[512];
    std::size_t used = 0;
    auto append = [&](std::string_view part) {
        std::size_t room = sizeof line - 1 - used;
        std::size_t n = part.size() < room ? part.size() : room;
        std::memcpy(line + used, part.data(), n);
        used += n;
    };
    append(program_name());
    append(": ");
    append(stream);
    append(": ");
    append(platform::error_text(error));
    line[used++] = '\n';
    for (std::size_t done = 0; done < used;) {
        platform::byte_count n = platform::write_some(platform::standard_error, line + done, used - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
}

#if defined(CONSOLE_STOP_THROWS)
// A harness that runs a program's main many times in one process (a fuzzer)
// builds with CONSOLE_STOP_THROWS: there a failure ends only the current
// run, by this exception, and reports nothing.
struct Stopped {
    int status;
};
#endif

// Reports the failure and ends the program at once with status 1.
[[noreturn]] inline void fail(std::string_view stream, int error)
{
#if defined(CONSOLE_STOP_THROWS)
    (void)stream;
    (void)error;
    throw Stopped{1};
#else
    report(stream, error);
    std::_Exit(1);
#endif
}

} // namespace console
