// The lines of suite_u, "u%i vaut %i\n" for i counted up by one from line
// to line, written in place into an output buffer. For a large n the
// program does little but write these lines, so i is kept as decimal text
// and counted up instead of being formatted anew on every line.
#pragma once

#include "console/console.hpp"
#include "console/format.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace dialogues {

// "u" and an index i below 10^16 as decimal text, counted up in place: nine
// times in ten only the last digit changes, which costs far less than
// formatting i anew. The last digit is kept apart as a number, so that the
// text before it, "u" and the tens of i, changes only once in ten lines.
class Index {
    // "u" and up to 15 digits of tens, which end where the copied bytes do.
    static constexpr std::size_t copied = 16;
    static constexpr std::size_t tens_end = copied;

public:
    // Bytes that write() may store: the text, and what lies beyond it.
    static constexpr std::size_t room = copied + 1;

    explicit Index(std::uint64_t i) : last_digit_(static_cast<unsigned>(i % 10))
    {
        for (i /= 10; i != 0; i /= 10)
            text_[--start_] = static_cast<char>('0' + i % 10);
        text_[--start_] = 'u';
    }

    // Writes "u" and i; returns the end of what it wrote.
    unsigned char* write(unsigned char* to) const
    {
        // One fixed-size move; its bytes beyond the tens are written over.
        std::memcpy(to, text_ + start_, copied);
        to += tens_end - start_;
        *to++ = static_cast<unsigned char>('0' + last_digit_);
        return to;
    }

    void increment()
    {
        if (++last_digit_ < 10)
            return;
        last_digit_ = 0;
        for (std::size_t digit = tens_end - 1; digit != start_; --digit) {
            if (text_[digit] != '9') {
                ++text_[digit];
                return;
            }
            text_[digit] = '0';
        }
        // No tens yet, or all nines: one digit more.
        text_[start_] = '1';
        text_[--start_] = 'u';
    }

private:
    char text_[2 * copied] = {};
    std::size_t start_ = tens_end; // where the "u" is
    unsigned last_digit_;
};

// The most bytes that write_line() stores, with those written over.
constexpr std::size_t longest_line = Index::room + 6 + console::integer_room + 1;

// "u%i vaut %i\n" for i and u; returns the end of the line.
inline unsigned char* write_line(unsigned char* to, const Index& i, std::int32_t u)
{
    to = i.write(to);
    if (u == 1) {
        std::memcpy(to, " vaut 1\n", 8);
        return to + 8;
    }
    if (u == -1) {
        std::memcpy(to, " vaut -1\n", 9);
        return to + 9;
    }
    std::memcpy(to, " vaut ", 6);
    char* end = console::format_integer(reinterpret_cast<char*>(to + 6), u);
    *end++ = '\n';
    return reinterpret_cast<unsigned char*>(end);
}

// The lines "u%i vaut %i\n" for i = first, first + 1, and so on, one per
// write(u), built in place in the output buffer: the room is asked for once
// per buffer, not once per line, and what was written there counts as
// output when the writer goes out of scope or needs more room.
//
// The index is kept outside the writer, in static storage (a program has
// one writer at a time): the writer is then only pointers, which the
// compiler keeps in registers. With the index's text inside it, the writer
// stayed in memory, where any line's bytes might have been written over
// it, and its position went through memory from each line to the next.
class Lines {
public:
    Lines(console::Streams& io, std::uint64_t first) : io_(io) { i_ = Index(first); }
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;
    ~Lines() { commit(); }

    void write(std::int32_t u)
    {
        if (end_ - next_ < static_cast<std::ptrdiff_t>(longest_line)) {
            commit();
            std::span<unsigned char> room = io_.out.room(longest_line);
            start_ = next_ = room.data();
            end_ = room.data() + room.size();
        }
        next_ = write_line(next_, i_, u);
        i_.increment();
    }

private:
    void commit()
    {
        io_.out.advance(static_cast<std::size_t>(next_ - start_));
        start_ = next_;
    }

    static inline Index i_{0};
    console::Streams& io_;
    unsigned char* start_ = nullptr; // the first byte not yet counted as output
    unsigned char* next_ = nullptr;
    unsigned char* end_ = nullptr;
};

} // namespace dialogues
