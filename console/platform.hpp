// The one place the programs reach the operating system: every system
// header is included here, and nowhere else. Two implementations stand
// behind the same names, chosen by the compiler's own _WIN32: POSIX, and
// Windows through its C runtime (msvcrt) and KERNEL32.
//
// What every program needs: preparing the standard streams, reading and
// writing some bytes, seeking on a descriptor, the kind of a descriptor
// (pipe, file, console), the words for an error.
//
// And the calls that not every POSIX system has, each behind one name here,
// so that no program holds a test of the platform. Where a facility is
// absent, its function answers as a system without it would (ENOSYS,
// "cannot tell"), and the caller takes its plain way: the same program,
// only slower.
//
// Which facilities the system has is decided once, by the build:
// console/config.hpp, which CMake writes into the build tree, defines one
// CONSOLE_HAVE_* macro for each facility it found. Nothing is guessed here.
// A compiler run by hand, without that header on its include path, gets
// none of them: the portable path, which builds and behaves the same
// everywhere, only slower.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if __has_include("console/config.hpp")
#include "console/config.hpp"
#endif

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(CONSOLE_HAVE_SENDFILE)
#include <sys/sendfile.h>
#endif
#if defined(CONSOLE_HAVE_FILE_MAPPING)
#include <csignal>
#include <sys/mman.h>
#include <sys/resource.h>
#endif
#endif

namespace console::platform {

// The standard streams' descriptors.
inline constexpr int standard_input = 0;
inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

// What a descriptor is, as the programs tell them apart: a pipe (or a FIFO),
// a regular file, a console the user types at (Windows's own, whose lines
// its C runtime translates), anything else (a terminal on POSIX, a device),
// or unknown when the system cannot tell (a closed descriptor).
enum class Kind { unknown, pipe, file, console, other };

#if defined(_WIN32)

// A count of bytes moved, or -1; an offset in a file, 64 bits wide (the C
// runtime's off_t is 32 bits, which a file past 2 GiB outgrows).
using byte_count = std::ptrdiff_t;
using file_offset = std::int64_t;

namespace detail {

inline HANDLE handle_of(int fd)
{
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// Whether the handle is a console's, which the user types at or reads.
inline bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
}

// The errno value for a system error, as POSIX would give it: writing to a
// pipe whose reader is gone is "Broken pipe" (the C runtime would say
// "Invalid argument"), reading a handle opened for writing only, or writing
// one opened for reading only, is "Bad file descriptor".
inline int error_from_system(DWORD error)
{
    switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
        return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_INVALID_HANDLE:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_FUNCTION: // a handle that cannot do this (a closed stream under Wine)
        return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

// Which standard streams are a console's, as prepare_streams() found them:
// those go through the C runtime's text mode, the others straight to the
// system as bytes.
inline bool console_stream[3] = {false, false, false};

inline bool on_console(int fd)
{
    return fd >= 0 && fd < 3 && console_stream[fd];
}

// At most this many bytes in one call: the system counts in DWORD, the C
// runtime in unsigned int and returns int.
inline constexpr std::size_t most_at_once = std::size_t{1} << 30;

} // namespace detail

// Binary standard streams: the bytes of a pipe or a file go through as they
// are, as on POSIX (no \r added before \n, none taken away, and byte 0x1A,
// Ctrl-Z, is data). A console keeps the C runtime's text mode: a typed line
// ends with \r\n, which the program reads as \n, and Ctrl-Z at the start of a
// line, then Enter, ends the input, as every Windows console program does;
// what the program prints shows on the console as it would on a terminal.
inline void prepare_streams()
{
    static constexpr int streams[] = {standard_input, standard_output, standard_error};
    for (int fd : streams) {
        HANDLE handle = detail::handle_of(fd);
        detail::console_stream[fd] = handle != INVALID_HANDLE_VALUE && detail::is_console(handle);
        if (handle != INVALID_HANDLE_VALUE && !detail::console_stream[fd])
            ::_setmode(fd, _O_BINARY);
    }
}

inline Kind kind(int fd)
{
    HANDLE handle = detail::handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return Kind::unknown;
    switch (::GetFileType(handle)) {
    case FILE_TYPE_PIPE:
        return Kind::pipe;
    case FILE_TYPE_DISK:
        return Kind::file;
    case FILE_TYPE_CHAR:
        return detail::is_console(handle) ? Kind::console : Kind::other;
    default:
        return Kind::unknown;
    }
}

// The size of fd's file when it is a regular file; -1 for anything else.
inline file_offset regular_file_size(int fd)
{
    LARGE_INTEGER size;
    HANDLE handle = detail::handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK ||
        ::GetFileSizeEx(handle, &size) == 0)
        return -1;
    return size.QuadPart;
}

// Some bytes read from fd: how many, 0 at end of input, or -1 with errno set.
// A pipe whose writer is gone is at its end.
inline byte_count read_some(int fd, void* bytes, std::size_t most)
{
    std::size_t size = most < detail::most_at_once ? most : detail::most_at_once;
    if (detail::on_console(fd))
        return ::_read(fd, bytes, static_cast<unsigned>(size));
    HANDLE handle = detail::handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    DWORD read = 0;
    if (::ReadFile(handle, bytes, static_cast<DWORD>(size), &read, nullptr) != 0)
        return static_cast<byte_count>(read);
    DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
        return 0;
    errno = detail::error_from_system(error);
    return -1;
}

// Some bytes written on fd: how many, or -1 with errno set.
inline byte_count write_some(int fd, const void* bytes, std::size_t size)
{
    std::size_t most = size < detail::most_at_once ? size : detail::most_at_once;
    if (detail::on_console(fd))
        return ::_write(fd, bytes, static_cast<unsigned>(most));
    HANDLE handle = detail::handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    DWORD written = 0;
    if (::WriteFile(handle, bytes, static_cast<DWORD>(most), &written, nullptr) != 0)
        return static_cast<byte_count>(written);
    errno = detail::error_from_system(::GetLastError());
    return -1;
}

// Moves fd's offset by delta bytes from where it is, or to the offset at:
// the new offset, or -1.
inline file_offset seek_by(int fd, file_offset delta)
{
    return ::_lseeki64(fd, delta, SEEK_CUR);
}

inline file_offset seek_to(int fd, file_offset at)
{
    return ::_lseeki64(fd, at, SEEK_SET);
}

// The words for an error, as close to POSIX's as the C runtime's own list
// allows: its words for the errors the programs meet differ from glibc's
// only in a few, which are given here.
inline const char* error_text(int error)
{
    switch (error) {
    case ENOSPC:
        return "No space left on device";
    case EIO:
        return "Input/output error";
    case EFBIG:
        return "File too large";
    case EACCES:
        return "Permission denied";
    case EBADF:
        return "Bad file descriptor";
    default:
        return std::strerror(error);
    }
}

// Whether a write's error says that the output takes no more.
inline bool output_refused(int error)
{
    return error == EPIPE || error == ENOSPC || error == EFBIG;
}

// None of the kernel's copies between descriptors.
inline byte_count splice_copy(int, int, std::size_t)
{
    errno = ENOSYS;
    return -1;
}

inline byte_count file_range_copy(int, int, std::size_t)
{
    errno = ENOSYS;
    return -1;
}

inline byte_count sendfile_copy(int, int, std::size_t)
{
    errno = ENOSYS;
    return -1;
}

// A pipe's size is fixed when it is made, and how full it is goes untold.
inline std::size_t widen_pipe(int, std::size_t)
{
    return 0;
}

inline long queued_bytes(int)
{
    return -1;
}

// The name the build gave the program (argv[0] may hold a folder, and
// ".exe" or not, as the user typed it).
inline const char* program_name()
{
#if defined(CONSOLE_PROGRAM_NAME)
    return CONSOLE_PROGRAM_NAME;
#else
    return "program";
#endif
}

#else

using byte_count = ::ssize_t;
using file_offset = ::off_t;

// Nothing to prepare: POSIX streams are bytes.
inline void prepare_streams()
{
}

inline Kind kind(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return Kind::unknown;
    if (S_ISFIFO(status.st_mode))
        return Kind::pipe;
    if (S_ISREG(status.st_mode))
        return Kind::file;
    return Kind::other;
}

// The size of fd's file when it is a regular file; -1 for anything else.
inline file_offset regular_file_size(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return status.st_size;
}

// Some bytes read from fd: how many, 0 at end of input, or -1 with errno set.
inline byte_count read_some(int fd, void* bytes, std::size_t most)
{
    return ::read(fd, bytes, most);
}

// Some bytes written on fd: how many, or -1 with errno set.
inline byte_count write_some(int fd, const void* bytes, std::size_t size)
{
    return ::write(fd, bytes, size);
}

// Moves fd's offset by delta bytes from where it is, or to the offset at:
// the new offset, or -1.
inline file_offset seek_by(int fd, file_offset delta)
{
    return ::lseek(fd, delta, SEEK_CUR);
}

inline file_offset seek_to(int fd, file_offset at)
{
    return ::lseek(fd, at, SEEK_SET);
}

inline const char* error_text(int error)
{
    return std::strerror(error);
}

// Whether a write's error says that the output takes no more.
inline bool output_refused(int error)
{
    return error == EPIPE || error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// The kernel's copies from one descriptor to another, at their offsets:
// each returns the bytes it moved, 0 at end of input, or -1 with errno set;
// ENOSYS where the system has no such call.

inline byte_count splice_copy(int in, int out, std::size_t most)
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

inline byte_count file_range_copy(int in, int out, std::size_t most)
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

inline byte_count sendfile_copy(int in, int out, std::size_t most)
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

#if defined(CONSOLE_HAVE_FILE_MAPPING)

// A file's bytes read where the page cache holds them: read-only windows
// mapped from a file, kept readable when the file is cut short while one is
// mapped. Reading a page past a file's new end raises SIGBUS; while a window
// is watched, the handler puts zero pages in its place from the faulting
// page to the window's end, and notes the cut, which window_was_cut() then
// tells. A SIGBUS elsewhere gets the disposition it had before.

namespace detail {

// The window watched now, as the handler sees it: its addresses, from start
// to end, the mask of an address's offset in its page, and whether a page of
// it was found cut off the file.
inline volatile std::uintptr_t window_start = 0;
inline volatile std::uintptr_t window_end = 0;
inline volatile std::uintptr_t page_offset_mask = 0;
inline volatile std::sig_atomic_t window_cut = 0;
inline struct sigaction earlier_bus_action = {};

// The handler makes system calls only: sigaction, which POSIX allows in a
// handler, and mmap, a plain system call wherever files are mapped.
inline void on_bus_fault(int, siginfo_t* info, void*)
{
    auto* fault = static_cast<unsigned char*>(info->si_addr);
    auto at = reinterpret_cast<std::uintptr_t>(fault);
    if (at >= window_start && at < window_end) {
        std::uintptr_t into_page = at & page_offset_mask;
        void* zeros = ::mmap(fault - into_page, window_end - (at - into_page), PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            window_cut = 1;
            return;
        }
    }
    // Not a page of the window (or no zero pages for it): the fault happens
    // again on return, under the disposition it would have had.
    ::sigaction(SIGBUS, &earlier_bus_action, nullptr);
}

} // namespace detail

// The size of a page, or 0 where the system does not tell.
inline std::size_t page_size()
{
    long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 0;
}

// Installs the handler that keeps watched windows readable, for pages of
// page bytes; false where it cannot be installed.
inline bool guard_windows(std::size_t page)
{
    detail::page_offset_mask = static_cast<std::uintptr_t>(page) - 1;
    struct sigaction action = {};
    action.sa_sigaction = detail::on_bus_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &detail::earlier_bus_action) == 0;
}

// Gives SIGBUS back the disposition it had before guard_windows().
inline void unguard_windows()
{
    ::sigaction(SIGBUS, &detail::earlier_bus_action, nullptr);
}

// A window of bytes bytes of the file on fd from the offset from, a page's
// start, watched from now on; nullptr where it cannot be mapped.
//
// The window is marked for huge pages where the system has them: the pages
// its faults read in from the disk then come into the page cache in
// folios of 2 MiB, which this mapping and every later one take in one
// fault and one entry each. Without the mark a fault reads ahead in small
// folios, growing from 4 KiB, and leaves a sixth of a file read in this way
// in pages of less than 2 MiB, which every later mapping faults for again
// (a system that refuses the mark maps the window all the same).
inline const unsigned char* map_window(int fd, file_offset from, std::size_t bytes)
{
    void* window = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, from);
    if (window == MAP_FAILED)
        return nullptr;
#if defined(MADV_HUGEPAGE)
    ::madvise(window, bytes, MADV_HUGEPAGE);
#endif
    detail::window_cut = 0;
    detail::window_start = reinterpret_cast<std::uintptr_t>(window);
    detail::window_end = detail::window_start + bytes;
    return static_cast<const unsigned char*>(window);
}

inline void unmap_window(const unsigned char* window, std::size_t bytes)
{
    detail::window_start = 0;
    detail::window_end = 0;
    ::munmap(const_cast<unsigned char*>(window), bytes);
}

// Maps in the first bytes bytes of the window at window, before they are
// read, in one call (MADV_POPULATE_READ, Linux 5.14 and later), and answers
// how many page faults that took: one for each folio of the page cache or
// each run of small ones (64 KiB), so that few faults say the file sits in
// large pages there. -1 where the system refuses the call or cannot count:
// the pages then fault as they are read. A page cut off the file makes the
// call fail; reading it then raises the SIGBUS the window is watched for.
inline long populate_window(const unsigned char* window, std::size_t bytes)
{
#if defined(MADV_POPULATE_READ)
    struct rusage before, after;
    if (::getrusage(RUSAGE_SELF, &before) != 0)
        return -1;
    if (::madvise(const_cast<unsigned char*>(window), bytes, MADV_POPULATE_READ) != 0)
        return -1;
    if (::getrusage(RUSAGE_SELF, &after) != 0)
        return -1;
    return (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt);
#else
    (void)window;
    (void)bytes;
    return -1;
#endif
}

// Whether a page of the window mapped last was found cut off the file.
inline bool window_was_cut()
{
    return detail::window_cut != 0;
}

// The offset in its page of the file offset at, for pages of the size
// guard_windows() was given.
inline std::size_t offset_in_page(file_offset at)
{
    return static_cast<std::size_t>(static_cast<std::uintptr_t>(at) & detail::page_offset_mask);
}

#endif

#endif

} // namespace console::platform
