// Buffered output on a file descriptor, written with its writes
// (console/platform.hpp). Nothing
// reaches the descriptor before the buffer is full or flush() is called;
// the input side calls flush() before it waits, so that every prompt is
// seen before its answer is due. A write that fails ends the program.
#pragma once

#include "console/buffer.hpp"
#include "console/failure.hpp"
#include "console/format.hpp"
#include "console/pipe.hpp"
#include "console/platform.hpp"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace console {

class Output {
public:
    static constexpr std::size_t capacity = buffer_size;

    // Writes on fd through buffer, which the stream uses alone while it lives.
    Output(int fd, Buffer& buffer) : fd_(fd), buffer_(buffer.bytes) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Texts, numbers ("%i"), right(...) fields and fixed(...) reals, in order.
    template <class... Items>
    void print(const Items&... items)
    {
        (print_one(items), ...);
    }

    // One byte, as putchar writes it.
    void put(unsigned char byte)
    {
        if (used_ == capacity)
            flush();
        buffer_[used_++] = byte;
    }

    // count copies of one byte.
    void put_run(unsigned char byte, std::size_t count)
    {
        while (count > 0) {
            if (used_ == capacity)
                flush();
            std::size_t n = count < capacity - used_ ? count : capacity - used_;
            std::memset(buffer_ + used_, byte, n);
            used_ += n;
            count -= n;
        }
    }

    // A block of bytes. A block at least as large as the buffer goes to the
    // descriptor directly, without a copy.
    void write(std::span<const unsigned char> bytes)
    {
        if (bytes.size() >= capacity) {
            flush();
            write_all(bytes.data(), bytes.size());
            return;
        }
        if (bytes.size() > capacity - used_)
            flush();
        std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }

    void write(std::string_view text)
    {
        write(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
    }

    // Free space at the end of the buffer, at least at_least bytes of it
    // (at_least is at most capacity), for a caller that builds its output in
    // place; advance() then takes the bytes it wrote.
    std::span<unsigned char> room(std::size_t at_least = 1)
    {
        if (capacity - used_ < at_least)
            flush();
        return {buffer_ + used_, capacity - used_};
    }

    void advance(std::size_t count) { used_ += count; }

    // Writes everything buffered so far.
    void flush()
    {
        write_all(buffer_, used_);
        used_ = 0;
    }

private:
    void print_one(std::string_view text) { write(text); }

    template <Number T>
    void print_one(T value)
    {
        char text[integer_room];
        write(std::string_view(text, format_integer(text, value)));
    }

    template <Number T>
    void print_one(const Right<T>& field)
    {
        char text[integer_room];
        print_one(right(std::string_view(text, format_integer(text, field.value)), field.width));
    }

    void print_one(const Right<std::string_view>& field)
    {
        if (field.width > 0 && static_cast<std::size_t>(field.width) > field.value.size())
            put_run(' ', static_cast<std::size_t>(field.width) - field.value.size());
        write(field.value);
    }

    void print_one(const Fixed& real)
    {
        char text[real_room];
        std::string_view digits(text, format_fixed(text, real.value, real.decimals));
        print_one(right(digits, real.width));
    }

    // Retries the short writes and the writes interrupted by a signal.
    //
    // Into a pipe whose reader keeps up, a whole buffer goes in one write,
    // one wake-up of the reader. Into a pipe without room for it, whose
    // reader is slower than this program, the buffer goes in pieces of two
    // pages: the kernel holds a pipe's lock while it copies a write, so one
    // long write into a full pipe keeps the reader waiting at each turn.
    // Measured on this project's machine, 1.6 GB into `head -c`, which reads
    // 8 KiB at a time: 1.32 s in whole buffers, 0.79 s in pieces; into `cat`,
    // which keeps up, nothing changes.
    void write_all(const unsigned char* bytes, std::size_t size)
    {
        if (!started_) {
            // A pipe that can hold a whole buffer takes it in one turn.
            pipe_capacity_ = enlarge_pipe(fd_, capacity);
            started_ = true;
        }
        // Only a write longer than a piece asks the pipe how full it is: a
        // prompt, or the empty flush before each read, costs no more calls.
        std::size_t most = size;
        if (pipe_capacity_ > 0 && size > pipe_piece && !pipe_has_room(fd_, pipe_capacity_, size))
            most = pipe_piece;
        while (size > 0) {
            platform::byte_count n = platform::write_some(fd_, bytes, size < most ? size : most);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail("standard output", errno);
            }
            bytes += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    static constexpr std::size_t pipe_piece = 8192;

    int fd_;
    bool started_ = false;
    std::size_t pipe_capacity_ = 0; // 0: not a pipe
    std::size_t used_ = 0;
    unsigned char* buffer_;
};

} // namespace console
