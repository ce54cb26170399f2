// The vector paths of count_block() (text_counts.hpp), each one the byte
// rule of count_byte() over 64 bytes at a time: SSE2 and AVX2 on x86-64,
// NEON on 64-bit ARM, none elsewhere. They differ in how they compare and
// sum their lanes; the line lengths (count_lines) and the last step that
// adds what they found to the counts (close_chunks) are shared.
#pragma once

#include "filters/processor.hpp"
#include "filters/text_counts.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace filters::fast {

inline constexpr std::size_t chunk = 64;

// An 8-bit lane counts up to 255, and gains at most 4 in a chunk.
inline constexpr std::size_t chunks_per_sum = 63;

// What the new lines of one chunk do to the line lengths: bit i of
// new_lines is set when byte i of the chunk is a new line.
//
// The work is the same for every chunk, whatever its new lines, so that no
// branch depends on the text: the line that the first new line ends is
// measured (without a new line, current + 64 stands in for it: its line will
// be at least that long, and measured again when it ends), and current
// restarts after the last new line. The lines between two new lines of one
// chunk hold at most 62 bytes, so they are only looked at while the longest
// line is shorter than that: at the start of a text, or in a text of short
// lines.
[[gnu::always_inline]] inline void count_lines(std::uint64_t& longest, std::uint64_t& current, std::uint64_t new_lines)
{
    // Without branches, as compilers would make one of a plain choice. In a
    // chunk without new line both counts of bits are 64: a bit set at the
    // far end (bit 63 for the first new line, bit 0 for the last) makes
    // them 63, and none adds the last 1.
    std::uint64_t none = new_lines == 0 ? 1 : 0;
    std::uint64_t first = static_cast<std::uint64_t>(std::countr_zero(new_lines | 1ULL << 63)) + none;
    std::uint64_t after_last = static_cast<std::uint64_t>(std::countl_zero(new_lines | 1)) + none;
    longest = std::max(longest, current + first);
    std::uint64_t rest = new_lines & (new_lines - 1); // the new lines after the first
    if (longest < chunk - 2 && rest != 0) [[unlikely]] {
        // Those lines are the runs of zero bits between the first and the
        // last new line, and only one longer than the longest line needs
        // measuring. runs keeps the bits that start length zero bits in a
        // row; each step lengthens that by up to double.
        std::uint64_t last = chunk - 1 - (after_last - none);
        std::uint64_t runs = ~new_lines & ((1ULL << last) - (2ULL << first));
        for (std::uint64_t length = 1; length <= longest && runs != 0;) {
            std::uint64_t step = std::min(length, longest + 1 - length);
            runs &= runs >> step;
            length += step;
        }
        for (std::uint64_t previous = first; runs != 0 && rest != 0; rest &= rest - 1) {
            std::uint64_t next = static_cast<std::uint64_t>(std::countr_zero(rest));
            longest = std::max(longest, next - previous - 1);
            previous = next;
        }
    }
    current = after_last + (current & (0 - none)); // current + 64 if none
}

// What a kernel has gathered once its chunks are counted: the sums of its
// lanes and the line lengths it carried along. close_chunks() adds them to
// the counts, the same way for every kernel.
struct ChunkSums {
    std::uint64_t capitals = 0;
    std::uint64_t digits = 0;
    std::uint64_t lines = 0;
    std::uint64_t longest = 0;
    std::uint64_t current = 0;
};

// Returns done, the bytes of the chunks counted.
[[gnu::always_inline]] inline std::size_t close_chunks(TextCounts& counts, std::size_t done, const ChunkSums& sums)
{
    counts.characters += done;
    counts.capitals += sums.capitals;
    counts.digits += sums.digits;
    counts.lines += sums.lines;
    counts.longest = sums.longest;
    counts.current = sums.current;
    return done;
}

#if defined(FILTERS_X86_VECTORS)

// Capitals are the bytes from 65 to 90: shifted by 128 - 65, they are the
// 26 lowest signed values, so one signed compare finds them; the digits
// likewise. Each compare gives -1 per byte found, taken away from a count.

[[gnu::target("avx2")]] inline std::uint64_t sum_lanes(__m256i lanes)
{
    __m128i half = _mm_add_epi64(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
}

inline std::uint64_t sum_lanes(__m128i lanes)
{
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(lanes) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
}

// Counts the whole chunks at the start of bytes; returns how many bytes
// that was.
[[gnu::target("avx2,bmi,lzcnt")]] inline std::size_t count_chunks_avx2(TextCounts& counts, const unsigned char* bytes,
                                                                       std::size_t size)
{
    const __m256i capital_shift = _mm256_set1_epi8(static_cast<char>(128 - 'A'));
    const __m256i capital_limit = _mm256_set1_epi8(static_cast<char>(-128 + 26));
    const __m256i digit_shift = _mm256_set1_epi8(static_cast<char>(128 - '0'));
    const __m256i digit_limit = _mm256_set1_epi8(static_cast<char>(-128 + 10));
    const __m256i new_line = _mm256_set1_epi8('\n');
    const __m256i zero = _mm256_setzero_si256();
    __m256i capitals = zero, digits = zero, new_lines = zero; // four 64-bit sums each
    std::uint64_t longest = counts.longest, current = counts.current;
    const unsigned char* next = bytes;
    for (std::size_t chunks = size / chunk; chunks > 0;) {
        std::size_t group = std::min(chunks, chunks_per_sum);
        chunks -= group;
        __m256i capitals8 = zero, digits8 = zero, new_lines8 = zero;
        for (; group > 0; --group, next += chunk) {
            __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next));
            __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next + 32));
            capitals8 =
                _mm256_sub_epi8(capitals8, _mm256_cmpgt_epi8(capital_limit, _mm256_add_epi8(low, capital_shift)));
            capitals8 =
                _mm256_sub_epi8(capitals8, _mm256_cmpgt_epi8(capital_limit, _mm256_add_epi8(high, capital_shift)));
            digits8 = _mm256_sub_epi8(digits8, _mm256_cmpgt_epi8(digit_limit, _mm256_add_epi8(low, digit_shift)));
            digits8 = _mm256_sub_epi8(digits8, _mm256_cmpgt_epi8(digit_limit, _mm256_add_epi8(high, digit_shift)));
            __m256i low_lines = _mm256_cmpeq_epi8(low, new_line);
            __m256i high_lines = _mm256_cmpeq_epi8(high, new_line);
            new_lines8 = _mm256_sub_epi8(_mm256_sub_epi8(new_lines8, low_lines), high_lines);
            std::uint64_t mask =
                static_cast<std::uint32_t>(_mm256_movemask_epi8(low_lines)) |
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high_lines))) << 32;
            count_lines(longest, current, mask);
        }
        capitals = _mm256_add_epi64(capitals, _mm256_sad_epu8(capitals8, zero));
        digits = _mm256_add_epi64(digits, _mm256_sad_epu8(digits8, zero));
        new_lines = _mm256_add_epi64(new_lines, _mm256_sad_epu8(new_lines8, zero));
    }
    return close_chunks(counts, static_cast<std::size_t>(next - bytes),
                        {sum_lanes(capitals), sum_lanes(digits), sum_lanes(new_lines), longest, current});
}

// The same with SSE2, four vectors to a chunk.
inline std::size_t count_chunks_sse2(TextCounts& counts, const unsigned char* bytes, std::size_t size)
{
    const __m128i capital_shift = _mm_set1_epi8(static_cast<char>(128 - 'A'));
    const __m128i capital_limit = _mm_set1_epi8(static_cast<char>(-128 + 26));
    const __m128i digit_shift = _mm_set1_epi8(static_cast<char>(128 - '0'));
    const __m128i digit_limit = _mm_set1_epi8(static_cast<char>(-128 + 10));
    const __m128i new_line = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    __m128i capitals = zero, digits = zero, new_lines = zero; // two 64-bit sums each
    std::uint64_t longest = counts.longest, current = counts.current;
    const unsigned char* next = bytes;
    for (std::size_t chunks = size / chunk; chunks > 0;) {
        std::size_t group = std::min(chunks, chunks_per_sum);
        chunks -= group;
        __m128i capitals8 = zero, digits8 = zero, new_lines8 = zero;
        for (; group > 0; --group, next += chunk) {
            std::uint64_t mask = 0;
            for (int part = 0; part < 4; ++part) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + std::ptrdiff_t{16} * part));
                capitals8 = _mm_sub_epi8(capitals8, _mm_cmpgt_epi8(capital_limit, _mm_add_epi8(v, capital_shift)));
                digits8 = _mm_sub_epi8(digits8, _mm_cmpgt_epi8(digit_limit, _mm_add_epi8(v, digit_shift)));
                __m128i lines = _mm_cmpeq_epi8(v, new_line);
                new_lines8 = _mm_sub_epi8(new_lines8, lines);
                mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(lines))) << (16 * part);
            }
            count_lines(longest, current, mask);
        }
        capitals = _mm_add_epi64(capitals, _mm_sad_epu8(capitals8, zero));
        digits = _mm_add_epi64(digits, _mm_sad_epu8(digits8, zero));
        new_lines = _mm_add_epi64(new_lines, _mm_sad_epu8(new_lines8, zero));
    }
    return close_chunks(counts, static_cast<std::size_t>(next - bytes),
                        {sum_lanes(capitals), sum_lanes(digits), sum_lanes(new_lines), longest, current});
}

#endif

#if defined(FILTERS_NEON_VECTORS)

// The same with NEON, four vectors to a chunk. Compared unsigned, a byte
// minus 'A' is below 26 for the capitals only: the bytes from 0x80 up, whose
// signed values are negative, land far above, as do the bytes below 'A'.
// The digits likewise. Each compare gives 0xFF per byte found, taken away
// from a count.

// The new lines of a chunk as bits: bit i set when byte i is one. Each lane
// keeps one bit of its place in its group of eight, and the pairwise sums
// gather the eight bits of each group into one byte.
inline std::uint64_t chunk_bits(uint8x16_t first, uint8x16_t second, uint8x16_t third, uint8x16_t fourth)
{
    static constexpr std::uint8_t places[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t place = vld1q_u8(places);
    uint8x16_t low = vpaddq_u8(vandq_u8(first, place), vandq_u8(second, place));
    uint8x16_t high = vpaddq_u8(vandq_u8(third, place), vandq_u8(fourth, place));
    uint8x16_t both = vpaddq_u8(low, high);
    both = vpaddq_u8(both, both);
    return vgetq_lane_u64(vreinterpretq_u64_u8(both), 0);
}

inline std::size_t count_chunks_neon(TextCounts& counts, const unsigned char* bytes, std::size_t size)
{
    const uint8x16_t capital = vdupq_n_u8('A');
    const uint8x16_t capitals_span = vdupq_n_u8(26);
    const uint8x16_t digit = vdupq_n_u8('0');
    const uint8x16_t digits_span = vdupq_n_u8(10);
    const uint8x16_t new_line = vdupq_n_u8('\n');
    std::uint64_t capitals = 0, digits = 0, lines = 0;
    std::uint64_t longest = counts.longest, current = counts.current;
    const unsigned char* next = bytes;
    for (std::size_t chunks = size / chunk; chunks > 0;) {
        std::size_t group = std::min(chunks, chunks_per_sum);
        chunks -= group;
        uint8x16_t capitals8 = vdupq_n_u8(0), digits8 = vdupq_n_u8(0), new_lines8 = vdupq_n_u8(0);
        for (; group > 0; --group, next += chunk) {
            uint8x16_t found[4];
            for (int part = 0; part < 4; ++part) {
                uint8x16_t v = vld1q_u8(next + std::ptrdiff_t{16} * part);
                capitals8 = vsubq_u8(capitals8, vcltq_u8(vsubq_u8(v, capital), capitals_span));
                digits8 = vsubq_u8(digits8, vcltq_u8(vsubq_u8(v, digit), digits_span));
                found[part] = vceqq_u8(v, new_line);
                new_lines8 = vsubq_u8(new_lines8, found[part]);
            }
            count_lines(longest, current, chunk_bits(found[0], found[1], found[2], found[3]));
        }
        capitals += vaddlvq_u8(capitals8);
        digits += vaddlvq_u8(digits8);
        lines += vaddlvq_u8(new_lines8);
    }
    return close_chunks(counts, static_cast<std::size_t>(next - bytes), {capitals, digits, lines, longest, current});
}

#endif

inline std::size_t count_chunks(TextCounts& counts, std::span<const unsigned char> block)
{
#if defined(FILTERS_X86_VECTORS)
    return has_avx2() ? count_chunks_avx2(counts, block.data(), block.size())
                      : count_chunks_sse2(counts, block.data(), block.size());
#elif defined(FILTERS_NEON_VECTORS)
    return count_chunks_neon(counts, block.data(), block.size());
#else
    (void)counts;
    (void)block;
    return 0;
#endif
}

} // namespace filters::fast
