// The whole of standard input copied to standard output: copy_all(io)
// returns how many bytes it copied.
//
// The bytes are moved by the kernel wherever it can, without passing
// through this program: splice() when either end is a pipe,
// copy_file_range() from a file to a file, sendfile() from a file to
// anything else. A way whose first call answers that it cannot serve these
// two ends gives way to the next, and the last way is plain reads and
// writes through the program's buffers. A system without one of these calls
// answers ENOSYS to it (console/platform.hpp), so there the plain way does
// the copy. Once a way has moved bytes, its errors are failures of the
// streams: reported, never retried another way.
#pragma once

#include "console/console.hpp"
#include "console/pipe.hpp"
#include "console/platform.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>

namespace filters {

namespace detail {

// One call of a copy that the kernel makes from standard input to standard
// output, at their offsets: the bytes it moved, 0 at end of input, or -1.
using KernelCopy = console::platform::byte_count (*)();

// As much as a call may move; each moves less when it must (a pipe holds
// 64 KiB), and the calls that follow go on from there.
inline constexpr std::size_t kernel_step = std::size_t{1} << 30;

namespace platform = console::platform;

inline platform::byte_count by_splice()
{
    return platform::splice_copy(platform::standard_input, platform::standard_output, kernel_step);
}
inline platform::byte_count by_copy_file_range()
{
    return platform::file_range_copy(platform::standard_input, platform::standard_output, kernel_step);
}
inline platform::byte_count by_sendfile()
{
    return platform::sendfile_copy(platform::standard_input, platform::standard_output, kernel_step);
}

// The ways that may serve the two ends, in the order they are tried.
inline std::span<const KernelCopy> kernel_ways()
{
    static constexpr KernelCopy through_a_pipe[] = {by_splice};
    static constexpr KernelCopy file_to_file[] = {by_copy_file_range, by_sendfile};
    static constexpr KernelCopy file_to_other[] = {by_sendfile};
    platform::Kind in = platform::kind(platform::standard_input);
    platform::Kind out = platform::kind(platform::standard_output);
    if (in == platform::Kind::unknown || out == platform::Kind::unknown)
        return {}; // the plain way reports what is wrong
    if (in == platform::Kind::pipe || out == platform::Kind::pipe)
        return through_a_pipe;
    if (in == platform::Kind::file && out == platform::Kind::file)
        return file_to_file;
    if (in == platform::Kind::file)
        return file_to_other;
    return {};
}

// What a first call answers, having moved nothing, when its way cannot serve
// these two ends: EINVAL for an end that cannot take part (a terminal, an
// output in append mode, a file system without the operation), EXDEV for
// copy_file_range between two file systems, EBADF for copy_file_range to an
// output in append mode, ENOSYS and EOPNOTSUPP for a kernel or a file system
// without the call.
inline bool unsuited(int error)
{
    return error == EINVAL || error == EXDEV || error == EBADF || error == ENOSYS || error == EOPNOTSUPP;
}

// The errors that tell of an output that takes no more (a gone reader, a
// full disk or quota, a file past its limit); any other error of a copy ends
// the input, as a read error does.
inline bool output_error(int error)
{
    return platform::output_refused(error);
}

// Copies the whole input one way, counting the bytes; false, with nothing
// moved, when the way cannot serve these two ends.
inline bool copy_by_kernel(console::Streams& io, KernelCopy copy, std::uint64_t& count)
{
    for (;;) {
        platform::byte_count moved = copy();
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

// The plain way: the input's blocks through the output's buffer.
inline void copy_by_blocks(console::Streams& io, std::uint64_t& count)
{
    for (auto block = io.in.block(); !block.empty(); block = io.in.block()) {
        io.write(block);
        count += block.size();
        io.in.consume(block.size());
    }
}

} // namespace detail

// Copies what is left of standard input to standard output and returns how
// many bytes that was. Nothing may have been read through io before: the
// kernel copies from the descriptor, past anything io's buffer would hold.
// A read error ends the input, for io.finish() to report; a write error
// ends the program, as every write of io does.
inline std::uint64_t copy_all(console::Streams& io)
{
    // The kernel's copies bypass io, which would otherwise widen its pipes.
    console::enlarge_pipe(console::platform::standard_input, console::buffer_size);
    console::enlarge_pipe(console::platform::standard_output, console::buffer_size);
    std::uint64_t count = 0;
    for (detail::KernelCopy way : detail::kernel_ways()) {
        if (detail::copy_by_kernel(io, way, count))
            return count;
    }
    detail::copy_by_blocks(io, count);
    return count;
}

} // namespace filters
