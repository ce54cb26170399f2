// A larger kernel buffer for a pipe that a program fills fast, which the
// output asks for before its first write, and a look at how full a pipe is,
// by which the output sizes its writes. Both go through console/platform.hpp:
// where the system cannot tell, a pipe keeps its size and always has room.
//
// A Linux pipe holds 64 KiB unless asked for more, so a full 256 KiB output
// buffer reaches its reader in four turns, each a switch between writer and
// reader. Measured on this project's machine, 1.7 GB of short lines through
// a pipe into cat: 1.35 s with 64 KiB, 0.80 s with 256 KiB, 0.79 s with 1 MiB.
#pragma once

#include "console/platform.hpp"

#include <cstddef>

namespace console {

// Makes the pipe on fd hold at least size bytes, and returns how many it
// holds: 0 where fd is no pipe or the system does not tell. Nothing is
// reported where size is beyond what the system allows; a larger pipe is
// kept.
inline std::size_t enlarge_pipe(int fd, std::size_t size)
{
    return platform::widen_pipe(fd, size);
}

// Whether a pipe of the given capacity on fd has room for size more bytes
// now; true where the system does not tell.
inline bool pipe_has_room(int fd, std::size_t capacity, std::size_t size)
{
    long queued = platform::queued_bytes(fd);
    if (queued < 0)
        return true;
    return static_cast<std::size_t>(queued) <= capacity && size <= capacity - static_cast<std::size_t>(queued);
}

} // namespace console
