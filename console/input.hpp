// Buffered input from a file descriptor, filled with its reads
// (console/platform.hpp).
//
// End of input is a state of the stream, never a byte value: all 256 byte
// values are data. Once the descriptor has reported end of input, or an
// error, the stream stays at its end: a terminal's end of input is not asked
// for twice. An error is kept so that the program can report it when it ends.
//
// Before each read(2), which may wait for the user, the output is flushed;
// a read that the buffer can serve touches neither descriptor.
#pragma once

#include "console/buffer.hpp"
#include "console/output.hpp"
#include "console/pipe.hpp"
#include "console/platform.hpp"
#include "console/scan.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace console {

namespace detail {
class ScannedInput;
} // namespace detail

class Input {
public:
    static constexpr std::size_t capacity = buffer_size;

    // Reads fd through buffer, which the stream uses alone while it lives.
    Input(int fd, Output& flushed_before_wait, Buffer& buffer)
        : fd_(fd), output_(flushed_before_wait), buffer_(buffer.bytes)
    {
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The next byte, as getchar reads it; nothing at end of input.
    std::optional<unsigned char> read_byte()
    {
        if (next_ == end_ && !refill())
            return std::nullopt;
        return buffer_[next_++];
    }

    // "%i" and "%f" (see scan.hpp). On failure the target keeps its value.
    bool read(std::int32_t& target);
    bool read(float& target);

    // The bytes buffered and not yet taken, refilled first when there are
    // none; empty only at end of input. consume() takes bytes from its front.
    std::span<const unsigned char> block()
    {
        if (next_ == end_)
            refill();
        return {buffer_ + next_, end_ - next_};
    }

    void consume(std::size_t count) { next_ += count; }

    // The descriptor read.
    int fd() const { return fd_; }

    // The error that ended the input, or 0.
    int error() const { return error_; }

    // Ends the input with an error met while the descriptor was read
    // without this stream (by a copy that the kernel makes): from then on
    // the stream is at its end, and error() reports that error.
    void end_with_error(int error)
    {
        ended_ = true;
        error_ = error;
    }

    // Hands the buffered bytes that were never taken back to a seekable
    // input, so that whoever reads it next starts right after the last byte
    // taken. On a pipe or a terminal they cannot be handed back, and are lost
    // as with any buffered reader.
    void give_back()
    {
        if (next_ < end_ && platform::seek_by(fd_, -static_cast<platform::file_offset>(end_ - next_)) >= 0)
            end_ = next_;
    }

private:
    friend class detail::ScannedInput;

    // The byte read() would take next, or -1 at end of input.
    int peek()
    {
        if (next_ == end_ && !refill())
            return -1;
        return buffer_[next_];
    }

    void take() { ++next_; }

    bool refill()
    {
        if (ended_)
            return false;
        if (!started_) {
            // A pipe that can hold a whole buffer fills it in one turn.
            enlarge_pipe(fd_, capacity);
            started_ = true;
        }
        output_.flush();
        for (;;) {
            platform::byte_count n = platform::read_some(fd_, buffer_, capacity);
            if (n > 0) {
                next_ = 0;
                end_ = static_cast<std::size_t>(n);
                return true;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error_ = errno;
            ended_ = true;
            return false;
        }
    }

    int fd_;
    Output& output_;
    std::size_t next_ = 0;
    std::size_t end_ = 0;
    bool started_ = false;
    bool ended_ = false;
    int error_ = 0;
    unsigned char* buffer_;
};

namespace detail {

// The byte-at-a-time view of an Input that the conversions of scan.hpp read
// through: the next byte, or -1 at end of input, and taking it.
class ScannedInput {
public:
    explicit ScannedInput(Input& in) : in_(in) {}
    int peek() { return in_.peek(); }
    void take() { in_.take(); }

private:
    Input& in_;
};

} // namespace detail

inline bool Input::read(std::int32_t& target)
{
    detail::ScannedInput bytes(*this);
    return scan_integer(bytes, target);
}

inline bool Input::read(float& target)
{
    detail::ScannedInput bytes(*this);
    return scan_real(bytes, target);
}

} // namespace console
