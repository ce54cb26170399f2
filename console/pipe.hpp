// A larger kernel buffer for a pipe that a program fills fast; the output
// asks for one before its first write.
//
// A Linux pipe holds 64 KiB unless asked for more, so a full 256 KiB output
// buffer reaches its reader in four turns, each a switch between writer and
// reader. Measured on this project's machine, 1.7 GB of short lines through
// a pipe into cat: 1.35 s with 64 KiB, 0.80 s with 256 KiB, 0.79 s with 1 MiB.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>

namespace console {

// Makes the pipe on fd hold at least size bytes. Nothing changes, and
// nothing is reported, where fd is no pipe, where the system has no such
// setting, or where size is beyond what it allows; a larger pipe is kept.
inline void enlarge_pipe(int fd, std::size_t size)
{
#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode))
        return;
    int current = ::fcntl(fd, F_GETPIPE_SZ);
    if (current >= 0 && static_cast<std::size_t>(current) < size)
        ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size));
#else
    (void)fd;
    (void)size;
#endif
}

} // namespace console
