// copie: copies its input to its output byte for byte, then writes how many
// bytes it copied, in decimal, with no new line after the count.
//
// The bytes are moved by the kernel wherever it can, without passing
// through this program: splice() when either end is a pipe,
// copy_file_range() from a file to a file, sendfile() from a file to
// anything else. A way whose first call answers that it cannot serve these
// two ends gives way to the next, and the last way is plain reads and
// writes through the program's buffers. Once a way has moved bytes, its
// errors are failures of the streams: reported, never retried another way.
#include "console/console.hpp"
#include "console/pipe.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<sys/sendfile.h>)
#include <sys/sendfile.h>
#define COPIE_KERNEL_COPIES 1
#else
#define COPIE_KERNEL_COPIES 0
#endif

namespace {

// One call of a copy that the kernel makes from standard input to standard
// output, at their offsets: the bytes it moved, 0 at end of input, or -1.
using KernelCopy = ssize_t (*)();

#if COPIE_KERNEL_COPIES
// As much as a call may move; each moves less when it must (a pipe holds
// 64 KiB), and the calls that follow go on from there.
constexpr std::size_t step = std::size_t{1} << 30;

ssize_t by_splice()
{
    return splice(STDIN_FILENO, nullptr, STDOUT_FILENO, nullptr, step, 0);
}
ssize_t by_copy_file_range()
{
    return copy_file_range(STDIN_FILENO, nullptr, STDOUT_FILENO, nullptr, step, 0);
}
ssize_t by_sendfile()
{
    return sendfile(STDOUT_FILENO, STDIN_FILENO, nullptr, step);
}

#endif

// The ways that may serve the two ends, in the order they are tried; none
// where the system has no such copies.
std::span<const KernelCopy> kernel_ways()
{
#if !COPIE_KERNEL_COPIES
    return {};
#else
    static constexpr KernelCopy through_a_pipe[] = {by_splice};
    static constexpr KernelCopy file_to_file[] = {by_copy_file_range, by_sendfile};
    static constexpr KernelCopy file_to_other[] = {by_sendfile};
    struct stat in, out;
    if (fstat(STDIN_FILENO, &in) != 0 || fstat(STDOUT_FILENO, &out) != 0)
        return {}; // the plain way reports what is wrong
    if (S_ISFIFO(in.st_mode) || S_ISFIFO(out.st_mode))
        return through_a_pipe;
    if (S_ISREG(in.st_mode) && S_ISREG(out.st_mode))
        return file_to_file;
    if (S_ISREG(in.st_mode))
        return file_to_other;
    return {};
#endif
}

// What a first call answers, having moved nothing, when its way cannot serve
// these two ends: EINVAL for an end that cannot take part (a terminal, an
// output in append mode, a file system without the operation), EXDEV for
// copy_file_range between two file systems, EBADF for copy_file_range to an
// output in append mode, ENOSYS and EOPNOTSUPP for a kernel or a file system
// without the call.
bool unsuited(int error)
{
    return error == EINVAL || error == EXDEV || error == EBADF || error == ENOSYS || error == EOPNOTSUPP;
}

// The errors that tell of an output that takes no more; any other error of a
// copy ends the input, as a read error does.
bool output_error(int error)
{
    return error == EPIPE || error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// Copies the whole input one way, counting the bytes; false, with nothing
// moved, when the way cannot serve these two ends.
bool copy_by_kernel(console::Streams& io, KernelCopy copy, std::uint64_t& count)
{
    for (;;) {
        ssize_t moved = copy();
        if (moved > 0) {
            count += static_cast<std::uint64_t>(moved);
            continue;
        }
        if (moved == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (count == 0 && unsuited(errno))
            return false;
        if (output_error(errno))
            console::fail("standard output", errno);
        io.in.end_with_error(errno);
        return true;
    }
}

void copy_by_blocks(console::Streams& io, std::uint64_t& count)
{
    for (auto block = io.in.block(); !block.empty(); block = io.in.block()) {
        io.out.write(block);
        count += block.size();
        io.in.consume(block.size());
    }
}

} // namespace

int main()
{
    console::Streams io;
    // The kernel's copies bypass io, which would otherwise widen its pipes.
    console::enlarge_pipe(STDIN_FILENO, console::Input::capacity);
    console::enlarge_pipe(STDOUT_FILENO, console::Output::capacity);
    std::uint64_t count = 0;

    // Nothing has been read through io yet, so no input waits in its buffer
    // while the kernel copies from the descriptor.
    bool copied = false;
    for (KernelCopy way : kernel_ways()) {
        copied = copy_by_kernel(io, way, count);
        if (copied)
            break;
    }
    if (!copied)
        copy_by_blocks(io, count);

    io.print(count);
    return io.finish();
}
