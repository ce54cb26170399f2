// The calls that not every POSIX system has, each behind one name here, so
// that no program holds a test of the platform. Where a facility is absent,
// its function answers as a system without it would (ENOSYS, "cannot
// tell"), and the caller takes its plain POSIX way: the same program, only
// slower.
//
// Which facilities the system has is decided once, by the build:
// console/config.hpp, which CMake writes into the build tree, defines one
// CONSOLE_HAVE_* macro for each facility it found. Nothing is guessed here.
// A compiler run by hand, without that header on its include path, gets
// none of them: the portable POSIX path, which builds and behaves the same
// everywhere, only slower.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#if __has_include("console/config.hpp")
#include "console/config.hpp"
#endif

#if defined(CONSOLE_HAVE_SENDFILE)
#include <sys/sendfile.h>
#endif

namespace console::platform {

// The kernel's copies from one descriptor to another, at their offsets:
// each returns the bytes it moved, 0 at end of input, or -1 with errno set;
// ENOSYS where the system has no such call.

inline ssize_t splice_copy(int in, int out, std::size_t most)
{
#if defined(CONSOLE_HAVE_SPLICE)
    return ::splice(in, nullptr, out, nullptr, most, 0);
#else
    (void)in;
    (void)out;
    (void)most;
    errno = ENOSYS;
    return -1;
#endif
}

inline ssize_t file_range_copy(int in, int out, std::size_t most)
{
#if defined(CONSOLE_HAVE_COPY_FILE_RANGE)
    return ::copy_file_range(in, nullptr, out, nullptr, most, 0);
#else
    (void)in;
    (void)out;
    (void)most;
    errno = ENOSYS;
    return -1;
#endif
}

inline ssize_t sendfile_copy(int in, int out, std::size_t most)
{
#if defined(CONSOLE_HAVE_SENDFILE)
    return ::sendfile(out, in, nullptr, most);
#else
    (void)in;
    (void)out;
    (void)most;
    errno = ENOSYS;
    return -1;
#endif
}

// How many bytes the pipe on fd holds, after asking for at least size
// bytes: 0 where fd is no pipe or the system does not tell. A larger pipe
// is kept, and a size beyond what the system allows leaves it as it was.
inline std::size_t widen_pipe(int fd, std::size_t size)
{
#if defined(CONSOLE_HAVE_PIPE_SIZE)
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode))
        return 0;
    int current = ::fcntl(fd, F_GETPIPE_SZ);
    if (current >= 0 && static_cast<std::size_t>(current) < size) {
        int enlarged = ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size));
        if (enlarged > 0)
            current = enlarged;
    }
    return current > 0 ? static_cast<std::size_t>(current) : 0;
#else
    (void)fd;
    (void)size;
    return 0;
#endif
}

// How many bytes wait unread in the pipe on fd; -1 where the system does
// not tell.
inline long queued_bytes(int fd)
{
#if defined(CONSOLE_HAVE_FIONREAD)
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) != 0 || queued < 0)
        return -1;
    return queued;
#else
    (void)fd;
    return -1;
#endif
}

// The name the program was started by, for its messages on standard error.
// Where the system does not tell, the name the build gave the program.
inline const char* program_name()
{
#if defined(CONSOLE_HAVE_INVOCATION_NAME)
    return program_invocation_short_name;
#elif defined(CONSOLE_HAVE_GETPROGNAME)
    return ::getprogname();
#elif defined(CONSOLE_PROGRAM_NAME)
    return CONSOLE_PROGRAM_NAME;
#else
    return "program";
#endif
}

} // namespace console::platform
