// The only messages the programs ever write to standard error: one line
// when a standard stream fails, naming the program and the system's reason.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>
#if defined(__wasi__)
#include <wasi/api.h>
#endif

namespace console {

inline const char* program_name()
{
#if defined(__GLIBC__)
    return program_invocation_short_name;
#elif defined(__wasi__)
    // WASI has no getprogname: the name is the last part of the first
    // argument the host passed, asked for only when a failure is reported.
    static char text[256];
    static char* arguments[64];
    __wasi_size_t count = 0, size = 0;
    if (__wasi_args_sizes_get(&count, &size) != 0 || count == 0 || count > 64 || size > sizeof text ||
        __wasi_args_get(reinterpret_cast<std::uint8_t**>(arguments), reinterpret_cast<std::uint8_t*>(text)) != 0)
        return "?";
    const char* name = arguments[0];
    for (const char* c = name; *c != '\0'; ++c)
        if (*c == '/')
            name = c + 1;
    return name;
#else
    return getprogname();
#endif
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
    append(std::strerror(error));
    line[used++] = '\n';
    for (std::size_t done = 0; done < used;) {
        ssize_t n = ::write(STDERR_FILENO, line + done, used - done);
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
