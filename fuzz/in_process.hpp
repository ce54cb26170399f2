// What the harnesses that run a whole program in this process share: the
// program's main, renamed exercise_main at build time, and a standard
// output that is a 1 MiB pipe nobody reads until the run is over. A run
// that fills it stops with console::Stopped (the harnesses build with
// CONSOLE_STOP_THROWS), so that a typed size may ask for an output of any
// length.
#pragma once

#include "console/failure.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int exercise_main();

// Puts the pipe on standard output once; returns its read end.
inline int output_pipe()
{
    static const int read_end = [] {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK) != 0 || fcntl(fds[1], F_SETPIPE_SZ, 1 << 20) < 0 || dup2(fds[1], STDOUT_FILENO) < 0)
            std::abort();
        close(fds[1]);
        return fds[0];
    }();
    return read_end;
}

// Everything the run wrote, taken out of the pipe, which is left empty for
// the next run.
inline std::string take_output()
{
    std::string written;
    char piece[65536];
    for (ssize_t n; (n = read(output_pipe(), piece, sizeof piece)) > 0;)
        written.append(piece, static_cast<std::size_t>(n));
    return written;
}
