// The five counts of a text, and how each byte adds to them.
//
// count_byte() is the definition: one byte at a time, in the order of the
// text. count_block() gives the same counts for a whole block: 64 bytes at a
// time with vector compares (on x86-64 AVX2 where the processor has it, else
// SSE2; NEON on 64-bit ARM; see text_counts_kernels.hpp), then byte by byte
// for the few bytes left at its end.
#pragma once

#include "console/integer.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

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

namespace fast {

// Counts the whole 64-byte chunks at the start of block with the best
// vector path this processor has, and returns how many bytes that was: 0
// where no vector path is compiled.
inline std::size_t count_chunks(TextCounts& counts, std::span<const unsigned char> block);

} // namespace fast

// Adds a block to the counts, as count_byte() on each of its bytes would.
inline void count_block(TextCounts& counts, std::span<const unsigned char> block)
{
    for (unsigned char byte : block.subspan(fast::count_chunks(counts, block)))
        count_byte(counts, byte);
}

} // namespace filters

// The vector paths, after the rule they follow.
#include "filters/text_counts_kernels.hpp"
