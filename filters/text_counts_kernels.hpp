// The vector paths of the text counts, each one the byte rule of
// count_byte() (text_counts.hpp) over 64 bytes at a time: SSE2 and AVX2 on
// x86-64, NEON on 64-bit ARM, WebAssembly's 128-bit SIMD, none elsewhere.
//
// Every path goes through a block by the same loop (count_groups), in
// groups of chunks. For each chunk the path's lanes count capitals, digits
// and new lines in 8-bit lanes, and give where the new lines are as the 64
// bits of a mask, which the line lengths (LineLengths) take; after each
// group the lanes are added up. A path is thus only its lanes: how it counts
// one chunk, and how it adds up a group.
#pragma once

#include "filters/processor.hpp"
#include "filters/text_counts.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace filters::fast {

inline constexpr std::size_t chunk = 64;

// An 8-bit lane counts up to 255, and gains at most 4 in a chunk; the
// number is even because the line lengths take the chunks by pairs.
inline constexpr std::size_t chunks_per_sum = 62;

// The longest line, from the masks of the new lines of the chunks, in
// order: bit i of a mask is set when byte i of its chunk is a new line.
//
// A chunk's first new line ends the line being read, and without new line
// that line is measured to the chunk's end (a length it will have at least,
// and measured again where it ends); the line being read then starts after
// the chunk's last new line, or has grown by the whole chunk. So a chunk's
// work is the same whatever its new lines, and no branch depends on the
// text. The chunks of a pair keep a longest line each, combined at the end,
// so that neither waits for the other's.
//
// The lines between two new lines of one chunk hold at most 62 bytes, so
// they are looked at only while the longest line is shorter than that: at
// the start of a text, or in a text of short lines. A path takes its chunks
// one by one through add_short() while short_lines() says so, else by pairs
// through add_pair(), and the last one alone through add(); SSE2, whose 16
// registers do not hold two chunks' work at once, and WebAssembly (see
// WasmLanes) take each through add().
//
// counts_zero says that the path's instructions count the bits of a zero
// mask (64), as tzcnt and lzcnt do, and NEON's and WebAssembly's: where
// they do not (SSE2's bsf and bsr), a bit set beside the mask keeps the
// count defined, so that no branch is needed for it; without a new line the
// first count is then 63, as good a lower bound as 64.
template <bool counts_zero>
class LineLengths {
public:
    explicit LineLengths(const TextCounts& counts)
        : longest_(counts.longest), other_(counts.longest), current_(counts.current)
    {
    }

    bool short_lines()
    {
        longest_ = std::max(longest_, other_);
        return longest_ < chunk - 2;
    }

    [[gnu::always_inline]] void add_short(std::uint64_t new_lines)
    {
        end_inner_lines(new_lines);
        end_first_line(longest_, new_lines);
    }

    [[gnu::always_inline]] void add_pair(std::uint64_t first, std::uint64_t second)
    {
        end_first_line(longest_, first);
        end_first_line(other_, second);
    }

    [[gnu::always_inline]] void add(std::uint64_t new_lines) { end_first_line(longest_, new_lines); }

    // The longest line and the bytes of the line being read.
    std::uint64_t longest() const { return std::max(longest_, other_); }
    std::uint64_t current() const { return current_; }

private:
    [[gnu::always_inline]] void end_first_line(std::uint64_t& longest, std::uint64_t new_lines)
    {
        std::uint64_t ahead = counts_zero ? new_lines : new_lines | 1ULL << 63;
        std::uint64_t behind = counts_zero ? new_lines : new_lines | 1;
        longest = std::max(longest, current_ + static_cast<std::uint64_t>(std::countr_zero(ahead)));
        if constexpr (counts_zero) {
            std::uint64_t grown = current_ + chunk;
            current_ = new_lines != 0 ? static_cast<std::uint64_t>(std::countl_zero(behind)) : grown;
        } else {
            // Without a new line, behind is 1, 63 zero bits: current_ + 1
            // more makes the whole chunk. Chosen by a mask, not a branch,
            // which the compiler would take for the slower bsr otherwise.
            std::uint64_t none = std::uint64_t{0} - static_cast<std::uint64_t>(new_lines == 0);
            current_ = static_cast<std::uint64_t>(std::countl_zero(behind)) + ((current_ + 1) & none);
        }
    }

    // The lines that start and end within the chunk; only one longer than
    // the longest line needs measuring. Those lines are the runs of zero
    // bits between the first and the last new line: runs keeps the bits that
    // start length zero bits in a row, and each step lengthens that by up to
    // double.
    [[gnu::always_inline]] void end_inner_lines(std::uint64_t new_lines)
    {
        std::uint64_t rest = new_lines & (new_lines - 1); // the new lines after the first
        if (longest_ >= chunk - 2 || rest == 0) [[likely]]
            return;
        auto first = static_cast<std::uint64_t>(std::countr_zero(new_lines));
        std::uint64_t last = chunk - 1 - static_cast<std::uint64_t>(std::countl_zero(new_lines));
        std::uint64_t runs = ~new_lines & ((1ULL << last) - (2ULL << first));
        for (std::uint64_t length = 1; length <= longest_ && runs != 0;) {
            std::uint64_t step = std::min(length, longest_ + 1 - length);
            runs &= runs >> step;
            length += step;
        }
        for (std::uint64_t previous = first; runs != 0 && rest != 0; rest &= rest - 1) {
            auto next = static_cast<std::uint64_t>(std::countr_zero(rest));
            longest_ = std::max(longest_, next - previous - 1);
            previous = next;
        }
    }

    std::uint64_t longest_;
    std::uint64_t other_;
    std::uint64_t current_; // bytes of the line being read, before the next chunk
};

// What a path has gathered once its chunks are counted: the sums of its
// lanes and the line lengths.
struct ChunkSums {
    std::uint64_t capitals = 0;
    std::uint64_t digits = 0;
    std::uint64_t lines = 0;
};

// Adds what a path found to the counts; returns done, the bytes of the
// chunks counted.
template <bool counts_zero>
[[gnu::always_inline]] inline std::size_t close_chunks(TextCounts& counts, std::size_t done, const ChunkSums& sums,
                                                       const LineLengths<counts_zero>& lengths)
{
    counts.characters += done;
    counts.capitals += sums.capitals;
    counts.digits += sums.digits;
    counts.lines += sums.lines;
    counts.longest = lengths.longest();
    counts.current = lengths.current();
    return done;
}

// The loop that every path shares: the whole chunks at the start of bytes,
// in groups of chunks_per_sum, each group into a fresh Lanes, the path's
// 8-bit lanes, zero when made. lanes.count(chunk's bytes) counts a chunk into
// them and returns the mask of its new lines, lanes.add_to(sums) adds them up
// once the group is done. Lanes::counts_zero is LineLengths' counts_zero, and
// Lanes::by_pairs says whether the path takes the chunks by pairs where the
// lines are long. Returns the bytes of the chunks counted.
//
// Each path calls it from a function of its own, flattened, so that the loop
// is compiled for the path's instructions with every call inlined: for AVX2,
// only a function compiled for them may inline the chunk's work.
template <class Lanes>
[[gnu::always_inline]] inline std::size_t count_groups(TextCounts& counts, const unsigned char* bytes, std::size_t size)
{
    ChunkSums sums;
    LineLengths<Lanes::counts_zero> lengths(counts);
    const unsigned char* next = bytes;
    for (std::size_t chunks = size / chunk; chunks > 0;) {
        std::size_t group = std::min(chunks, chunks_per_sum);
        chunks -= group;
        Lanes lanes;
        if (lengths.short_lines()) {
            for (; group > 0; --group, next += chunk) {
                ask_ahead(bytes, static_cast<std::size_t>(next - bytes), size);
                lengths.add_short(lanes.count(next));
            }
        } else if constexpr (Lanes::by_pairs) {
            for (; group >= 2; group -= 2, next += 2 * chunk) {
                ask_ahead(bytes, static_cast<std::size_t>(next - bytes), size);
                ask_ahead(bytes, static_cast<std::size_t>(next - bytes) + chunk, size);
                std::uint64_t first = lanes.count(next);
                lengths.add_pair(first, lanes.count(next + chunk));
            }
            if (group == 1) {
                lengths.add(lanes.count(next));
                next += chunk;
            }
        } else {
            for (; group > 0; --group, next += chunk) {
                ask_ahead(bytes, static_cast<std::size_t>(next - bytes), size);
                lengths.add(lanes.count(next));
            }
        }
        lanes.add_to(sums);
    }
    return close_chunks(counts, static_cast<std::size_t>(next - bytes), sums, lengths);
}

#if defined(FILTERS_X86_VECTORS)

// Capitals are the bytes from 65 to 90: shifted by 127 - 90, they are the
// 26 highest signed values, so one signed compare finds them; the digits
// likewise. (Compared as x > limit, the compare overwrites x, the shifted
// copy, where SSE2 has only two operands.) Each compare gives -1 per byte
// found, taken away from a count.

// The sums of the 8-bit lanes, by psadbw against zero into 64-bit lanes.
[[gnu::target(FILTERS_AVX2)]] inline std::uint64_t sum_lanes(__m256i lanes)
{
    __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
    __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
}

inline std::uint64_t sum_lanes(__m128i lanes)
{
    __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}

// Two vectors to a chunk.
struct Avx2Lanes {
    static constexpr bool counts_zero = true;
    static constexpr bool by_pairs = true;

    [[gnu::target(FILTERS_AVX2)]] Avx2Lanes() : capitals(_mm256_setzero_si256()), digits(capitals), new_lines(capitals)
    {
    }

    [[gnu::target(FILTERS_AVX2)]] std::uint64_t count(const unsigned char* bytes)
    {
        const __m256i capital_shift = _mm256_set1_epi8(static_cast<char>(127 - 'Z'));
        const __m256i capital_limit = _mm256_set1_epi8(static_cast<char>(127 - 26));
        const __m256i digit_shift = _mm256_set1_epi8(static_cast<char>(127 - '9'));
        const __m256i digit_limit = _mm256_set1_epi8(static_cast<char>(127 - 10));
        const __m256i new_line = _mm256_set1_epi8('\n');
        __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
        __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
        capitals = _mm256_sub_epi8(capitals, _mm256_cmpgt_epi8(_mm256_add_epi8(low, capital_shift), capital_limit));
        capitals = _mm256_sub_epi8(capitals, _mm256_cmpgt_epi8(_mm256_add_epi8(high, capital_shift), capital_limit));
        digits = _mm256_sub_epi8(digits, _mm256_cmpgt_epi8(_mm256_add_epi8(low, digit_shift), digit_limit));
        digits = _mm256_sub_epi8(digits, _mm256_cmpgt_epi8(_mm256_add_epi8(high, digit_shift), digit_limit));
        __m256i low_lines = _mm256_cmpeq_epi8(low, new_line);
        __m256i high_lines = _mm256_cmpeq_epi8(high, new_line);
        new_lines = _mm256_sub_epi8(_mm256_sub_epi8(new_lines, low_lines), high_lines);
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(low_lines)) |
               static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high_lines))) << 32;
    }

    [[gnu::target(FILTERS_AVX2)]] void add_to(ChunkSums& sums) const
    {
        sums.capitals += sum_lanes(capitals);
        sums.digits += sum_lanes(digits);
        sums.lines += sum_lanes(new_lines);
    }

    __m256i capitals, digits, new_lines;
};

[[gnu::target(FILTERS_AVX2), gnu::flatten]] inline std::size_t
count_chunks_avx2(TextCounts& counts, const unsigned char* bytes, std::size_t size)
{
    return count_groups<Avx2Lanes>(counts, bytes, size);
}

// Four vectors to a chunk; one chunk at a time, as SSE2's 16 registers do
// not hold two chunks' work at once.
struct Sse2Lanes {
    static constexpr bool counts_zero = false;
    static constexpr bool by_pairs = false;

    std::uint64_t count(const unsigned char* bytes)
    {
        const __m128i capital_shift = _mm_set1_epi8(static_cast<char>(127 - 'Z'));
        const __m128i capital_limit = _mm_set1_epi8(static_cast<char>(127 - 26));
        const __m128i digit_shift = _mm_set1_epi8(static_cast<char>(127 - '9'));
        const __m128i digit_limit = _mm_set1_epi8(static_cast<char>(127 - 10));
        const __m128i new_line = _mm_set1_epi8('\n');
        std::uint64_t mask = 0;
        for (int part = 0; part < 4; ++part) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + std::ptrdiff_t{16} * part));
            capitals = _mm_sub_epi8(capitals, _mm_cmpgt_epi8(_mm_add_epi8(v, capital_shift), capital_limit));
            digits = _mm_sub_epi8(digits, _mm_cmpgt_epi8(_mm_add_epi8(v, digit_shift), digit_limit));
            __m128i lines = _mm_cmpeq_epi8(v, new_line);
            new_lines = _mm_sub_epi8(new_lines, lines);
            mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(lines))) << (16 * part);
        }
        return mask;
    }

    void add_to(ChunkSums& sums) const
    {
        sums.capitals += sum_lanes(capitals);
        sums.digits += sum_lanes(digits);
        sums.lines += sum_lanes(new_lines);
    }

    __m128i capitals = _mm_setzero_si128();
    __m128i digits = _mm_setzero_si128();
    __m128i new_lines = _mm_setzero_si128();
};

[[gnu::flatten]] inline std::size_t count_chunks_sse2(TextCounts& counts, const unsigned char* bytes, std::size_t size)
{
    return count_groups<Sse2Lanes>(counts, bytes, size);
}

// The same loop, with lzcnt for the last new line of each chunk where it
// takes bsr otherwise. The two give the same count here (the mask is never
// zero), but AMD's processors, which have had LZCNT since before AVX2, run
// bsr slowly: on one, with AVX2 left unused, the loop with lzcnt takes 82 %
// of the time it takes with bsr.
[[gnu::target(FILTERS_LZCNT), gnu::flatten]] inline std::size_t
count_chunks_sse2_lzcnt(TextCounts& counts, const unsigned char* bytes, std::size_t size)
{
    return count_groups<Sse2Lanes>(counts, bytes, size);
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

struct NeonLanes {
    static constexpr bool counts_zero = true;
    static constexpr bool by_pairs = true;

    std::uint64_t count(const unsigned char* bytes)
    {
        const uint8x16_t capital = vdupq_n_u8('A');
        const uint8x16_t capitals_span = vdupq_n_u8(26);
        const uint8x16_t digit = vdupq_n_u8('0');
        const uint8x16_t digits_span = vdupq_n_u8(10);
        const uint8x16_t new_line = vdupq_n_u8('\n');
        uint8x16_t found[4];
        for (int part = 0; part < 4; ++part) {
            uint8x16_t v = vld1q_u8(bytes + std::ptrdiff_t{16} * part);
            capitals = vsubq_u8(capitals, vcltq_u8(vsubq_u8(v, capital), capitals_span));
            digits = vsubq_u8(digits, vcltq_u8(vsubq_u8(v, digit), digits_span));
            found[part] = vceqq_u8(v, new_line);
            new_lines = vsubq_u8(new_lines, found[part]);
        }
        return chunk_bits(found[0], found[1], found[2], found[3]);
    }

    void add_to(ChunkSums& sums) const
    {
        sums.capitals += vaddlvq_u8(capitals);
        sums.digits += vaddlvq_u8(digits);
        sums.lines += vaddlvq_u8(new_lines);
    }

    uint8x16_t capitals = vdupq_n_u8(0);
    uint8x16_t digits = vdupq_n_u8(0);
    uint8x16_t new_lines = vdupq_n_u8(0);
};

[[gnu::flatten]] inline std::size_t count_chunks_neon(TextCounts& counts, const unsigned char* bytes, std::size_t size)
{
    return count_groups<NeonLanes>(counts, bytes, size);
}

#endif

#if defined(FILTERS_WASM_VECTORS)

// The same with WebAssembly's SIMD, four vectors to a chunk, and the signed
// compares of the x86 paths, which engines make one instruction where an
// unsigned compare takes three. i8x16.bitmask gives the 16 bits of each
// vector; the new lines are counted from the chunk's mask. The lanes add up
// the compares' -1s, so they hold the counts negated until a group ends:
// a compare taken away from a count, as on x86, is compiled by clang as an
// and with 1 and an addition, one instruction more for each.
inline std::uint64_t sum_lanes(v128_t lanes)
{
    v128_t words = wasm_u32x4_extadd_pairwise_u16x8(wasm_u16x8_extadd_pairwise_u8x16(lanes));
    return std::uint64_t{wasm_u32x4_extract_lane(words, 0)} + wasm_u32x4_extract_lane(words, 1) +
           wasm_u32x4_extract_lane(words, 2) + wasm_u32x4_extract_lane(words, 3);
}

// One chunk at a time: by pairs is no faster here once the engine has
// optimised the block's function, and makes that function a third larger
// (1974 bytes of code against 1351), which a first run pays for: it counts
// in the engine's first, plain code until the optimised code, compiled
// beside it, is ready.
struct WasmLanes {
    static constexpr bool counts_zero = true;
    static constexpr bool by_pairs = false;

    std::uint64_t count(const unsigned char* bytes)
    {
        const v128_t capital_shift = wasm_i8x16_splat(static_cast<char>(128 - 'A'));
        const v128_t capital_limit = wasm_i8x16_splat(static_cast<char>(-128 + 26));
        const v128_t digit_shift = wasm_i8x16_splat(static_cast<char>(128 - '0'));
        const v128_t digit_limit = wasm_i8x16_splat(static_cast<char>(-128 + 10));
        const v128_t new_line = wasm_i8x16_splat('\n');
        std::uint64_t mask = 0;
        for (int part = 0; part < 4; ++part) {
            v128_t v = wasm_v128_load(bytes + std::ptrdiff_t{16} * part);
            capitals = wasm_i8x16_add(capitals, wasm_i8x16_lt(wasm_i8x16_add(v, capital_shift), capital_limit));
            digits = wasm_i8x16_add(digits, wasm_i8x16_lt(wasm_i8x16_add(v, digit_shift), digit_limit));
            mask |= std::uint64_t{wasm_i8x16_bitmask(wasm_i8x16_eq(v, new_line))} << (16 * part);
        }
        lines += static_cast<std::uint64_t>(std::popcount(mask));
        return mask;
    }

    void add_to(ChunkSums& sums) const
    {
        sums.capitals += sum_lanes(wasm_i8x16_neg(capitals));
        sums.digits += sum_lanes(wasm_i8x16_neg(digits));
        sums.lines += lines;
    }

    v128_t capitals = wasm_i8x16_splat(0);
    v128_t digits = wasm_i8x16_splat(0);
    std::uint64_t lines = 0;
};

[[gnu::flatten]] inline std::size_t count_chunks_wasm(TextCounts& counts, const unsigned char* bytes, std::size_t size)
{
    return count_groups<WasmLanes>(counts, bytes, size);
}

#endif

// Counts the whole chunks at the start of bytes with the best vector path
// this processor has, and returns how many bytes that was: 0 where no
// vector path is compiled.
inline std::size_t count_chunks(TextCounts& counts, const unsigned char* bytes, std::size_t size)
{
#if defined(FILTERS_X86_VECTORS)
    if (has_avx2())
        return count_chunks_avx2(counts, bytes, size);
    return has_lzcnt() ? count_chunks_sse2_lzcnt(counts, bytes, size) : count_chunks_sse2(counts, bytes, size);
#elif defined(FILTERS_NEON_VECTORS)
    return count_chunks_neon(counts, bytes, size);
#elif defined(FILTERS_WASM_VECTORS)
    return count_chunks_wasm(counts, bytes, size);
#else
    (void)counts;
    (void)bytes;
    (void)size;
    return 0;
#endif
}

} // namespace filters::fast
