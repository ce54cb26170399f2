// The five counts of a text, and how each byte adds to them.
//
// count_byte() is the definition: one byte at a time, in the order of the
// text. The vector paths that count whole chunks by the same rule are in
// text_counts_kernels.hpp, and count_block() (blocks.hpp) counts a block
// with the best of them, then byte by byte for the few bytes left at its end.
#pragma once

#include "console/integer.hpp"

#include <cstdint>

namespace filters {

// Counts are 64-bit, so that no input is too long for them.
struct TextCounts {
    std::uint64_t characters = 0;
    std::uint64_t capitals = 0;
    std::uint64_t digits = 0;
    std::uint64_t lines = 0;
    std::uint64_t longest = 0; // the longest line so far, without its new line
    std::uint64_t current = 0; // bytes since the last new line

    friend bool operator==(const TextCounts&, const TextCounts&) = default;
};

// A byte is classed by its signed value, so that the bytes from 0x80 up
// are neither capitals nor digits.
inline void count_byte(TextCounts& counts, unsigned char byte)
{
    int value = console::signed_value(byte);
    ++counts.characters;
    ++counts.current;
    if (value > 64 && value <= 90)
        ++counts.capitals;
    if (value > 47 && value <= 57)
        ++counts.digits;
    if (value == '\n') {
        ++counts.lines;
        // current counts the new line, so a line as long as the longest
        // one passes too, and sets the same length again.
        if (counts.current > counts.longest)
            counts.longest = counts.current - 1;
        counts.current = 0;
    }
}

// At end of input: a last line without new line counts, if it is not empty.
inline void count_end(TextCounts& counts)
{
    if (counts.current > counts.longest)
        counts.longest = counts.current;
    if (counts.current > 0)
        ++counts.lines;
}

} // namespace filters
