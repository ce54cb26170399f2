// Pipes as wide as the programs' buffers. A pipe holds 64 KiB unless asked
// for more, so a 256 KiB block would go through it in four parts, each
// waking the other end; widened, it goes through whole. On a 1 GiB text,
// decalage into cat took 0.94 s through a plain pipe and 0.57 s through a
// widened one, copie from cat 0.63 s and 0.45 s.
#pragma once

#include "console/input.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace filters {

// Widens standard input and standard output where they are pipes narrower
// than the buffers. A system that refuses (its limit on pipe sizes is lower)
// leaves them as they were, which only costs time.
inline void widen_pipes()
{
#if defined(F_SETPIPE_SZ)
    constexpr int width = static_cast<int>(console::Input::capacity);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        int now = ::fcntl(fd, F_GETPIPE_SZ);
        if (now > 0 && now < width)
            ::fcntl(fd, F_SETPIPE_SZ, width);
    }
#endif
}

} // namespace filters
