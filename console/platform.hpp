// The calls that not every POSIX system has, each behind one name here, so
// that no program holds a test of the platform. Where a facility is absent,
// its function answers as a system without it would (ENOSYS, "cannot
// tell"), and the caller takes its plain POSIX way: the same program, only
// slower.
//
// The build's checks define CONSOLE_PLATFORM_CHECKED and one CONSOLE_HAVE_*
// macro for each facility they found; the portable build defines none of
// them. A compiler run by hand, without those checks, goes by its own
// macros.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#if !defined(CONSOLE_PLATFORM_CHECKED)
#if defined(__linux__) && defined(__GLIBC__)
#define CONSOLE_HAVE_SPLICE 1
#define CONSOLE_HAVE_COPY_FILE_RANGE 1
#define CONSOLE_HAVE_SENDFILE 1
#define CONSOLE_HAVE_PIPE_SIZE 1
#define CONSOLE_HAVE_INVOCATION_NAME 1
#endif
#if defined(FIONREAD)
#define CONSOLE_HAVE_FIONREAD 1
#endif
#if defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__) || defined(__DragonFly__)
#define CONSOLE_HAVE_GETPROGNAME 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CONSOLE_HAVE_X86_VECTORS 1
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#define CONSOLE_HAVE_NEON 1
#endif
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
