// The vector paths of the letter shift, each one the rule of shift_byte()
// (letter_shift.hpp) over a whole vector at a time: AVX2 and SSE2 on
// x86-64, and WebAssembly's 128-bit SIMD. Elsewhere the plain loop of
// shift_block() (blocks.hpp) is all there is, and g++ vectorises it by
// itself where it can: on aarch64 at -O3 it shifts 16 bytes at a time with
// NEON (its division by 26 becomes a multiply-high).
//
// They stay because the plain loop, even compiled per target, is slower:
// decalage on a 1 GiB text in the page cache, to /dev/null, user time of
// hyperfine means with the release flags: the former AVX2 and SSE2 paths 75
// to 80 ms; the plain loop with [[gnu::target_clones("avx2", "default")]]
// 190 to 205 ms with g++ (its division by 26 vectorised as a multiply-high),
// 385 ms with clang++; the plain loop on SSE2 alone 235 to 265 ms.
#pragma once

#include "filters/letter_shift.hpp"
#include "filters/processor.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace filters::fast {

// Read along the signed values v, the shift climbs by one from byte to
// byte, but for a fall of 25 after each v whose output is 97 (from 9 on,
// 26 apart: 9, 35, 61, -17, ...) and after p (112, whose output is 122). So
// the output is v plus an offset that drops by 26 at each fall, and a row
// of 16 bytes that share their high four bits, being shorter than 26,
// holds at most one fall. Per row h: the offset of its first byte, and the
// last byte before its fall (the row's last byte when it has none). A byte
// b of row h becomes b + offset[h], less 26 if b is past last[h]; within a
// row the bytes keep their order as signed values, so one signed compare
// tells.
struct ShiftRows {
    std::array<unsigned char, 16> offset{};
    std::array<unsigned char, 16> last{};
};

constexpr ShiftRows shift_rows()
{
    ShiftRows rows;
    for (unsigned row = 0; row < 16; ++row) {
        unsigned first = row * 16;
        rows.offset[row] = static_cast<unsigned char>(shift_byte(static_cast<unsigned char>(first)) - first);
        rows.last[row] = static_cast<unsigned char>(first + 15);
        for (unsigned byte = first; byte < first + 15; ++byte) {
            if (shift_byte(static_cast<unsigned char>(byte + 1)) !=
                static_cast<unsigned char>(shift_byte(static_cast<unsigned char>(byte)) + 1))
                rows.last[row] = static_cast<unsigned char>(byte);
        }
    }
    return rows;
}

inline constexpr ShiftRows rows = shift_rows();

// The rows give back shift_byte() for every byte.
constexpr bool rows_shift_every_byte()
{
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned row = byte / 16;
        bool past = static_cast<signed char>(byte) > static_cast<signed char>(rows.last[row]);
        auto shifted = static_cast<unsigned char>(byte + rows.offset[row] - (past ? 26 : 0));
        if (shifted != shift_byte(static_cast<unsigned char>(byte)))
            return false;
    }
    return true;
}
static_assert(rows_shift_every_byte());

#if defined(FILTERS_X86_VECTORS)

// Each shifts the whole vectors at the start of in into out, and returns how
// many bytes that was. The AVX2 path looks up the rows with vpshufb.
[[gnu::target(FILTERS_AVX2)]] inline std::size_t shift_avx2(const unsigned char* in, unsigned char* out,
                                                            std::size_t size)
{
    const __m256i offsets =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.offset.data())));
    const __m256i lasts =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.last.data())));
    const __m256i low_four = _mm256_set1_epi8(0x0F);
    const __m256i fall = _mm256_set1_epi8(26);
    const std::size_t whole = size - size % 32;
    std::size_t done = 0;
    for (; done < whole; done += 32) {
        ask_ahead(in, done, size);
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
        __m256i row = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_four);
        __m256i past = _mm256_cmpgt_epi8(v, _mm256_shuffle_epi8(lasts, row));
        __m256i shifted = _mm256_add_epi8(v, _mm256_shuffle_epi8(offsets, row));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done),
                            _mm256_sub_epi8(shifted, _mm256_and_si256(past, fall)));
    }
    return done;
}

#endif

// SSE2 has no byte lookup, so it divides, on the two sides of 87 apart:
// out = 97 + (v - 87) % 26 above it, 97 - (87 - v) % 26 below it. With the
// bytes ordered as their signed values (w = v + 128, by flipping the top
// bit), the saturating subtractions w - 215 and 215 - w give the distance
// to 87 on one side and 0 on the other. Each remainder is then what is left
// once the multiples of 26 (208, 104, 52, 26) have been taken away wherever
// they fit: min(x, x - k) is x - k exactly when k <= x, since x - k wraps
// above x otherwise. Above 87 the distance is at most 40, below it 215.
//
// In a text of ASCII bytes (0 to 127, as most texts are throughout) the
// signed values are the unsigned ones, so no flip is needed, and the
// distance below 87 is at most 87: taking away 52 and 26 is enough. Whole
// chunks of 64 ASCII bytes take that shorter way, 10 operations a vector
// instead of 15.
//
// SSE2 takes them a shorter way still, 9 operations with one side only.
// There out = v + 10 - 26 q, q the quotient of v - 87 by 26 (truncated,
// from -3 to 1). From y = v + 16, taking away 52 and then 26 wherever they
// fit takes 26 away as many times as out needs up to v = 112 (none from
// y = 16, once from 26, twice from 52, three times from 78 to 128), and one
// signed compare takes it away once more above 112, before the others; out
// is 72 plus what is left. Over a 64 KiB block in the cache, 13 % less time
// than the two sides. Not for WebAssembly: clang makes the compare's
// subtraction a v128.bitselect, three instructions in V8, and the block took
// a third longer (9.1 ms for 100 MiB against 6.8).
//
// WebAssembly divides the same way otherwise: V8 makes each of these steps
// one instruction, where its byte lookup (i8x16.swizzle) takes three and its
// shift of bytes five. 100 MiB of text through a block in the cache took
// 6.8 ms this way against 9.6 with the lookups (random bytes, which take the
// long way throughout, 12.1 against 10.5). Bytes is the vector type and its
// operations; Bytes::one_side says whether ASCII takes one side.
template <class Bytes, bool ascii>
inline typename Bytes::Vector shift_by_division(typename Bytes::Vector v)
{
    using B = Bytes;
    auto take_away = [](auto x, int k) { return B::min(x, B::sub(x, B::splat(k))); };
    if constexpr (ascii && B::one_side) {
        auto fourth = B::bit_and(B::greater(v, B::splat(112)), B::splat(26));
        auto y = B::sub(B::add(v, B::splat(16)), fourth);
        return B::add(take_away(take_away(y, 52), 26), B::splat(72));
    } else {
        const auto middle = B::splat(ascii ? 87 : 87 + 128);
        auto w = ascii ? v : B::bit_xor(v, B::splat(0x80));
        auto above = take_away(B::sub_saturated(w, middle), 26);
        auto below = B::sub_saturated(middle, w);
        if constexpr (!ascii)
            below = take_away(take_away(below, 208), 104);
        below = take_away(take_away(below, 52), 26);
        return B::sub(B::add(B::splat(97), above), below);
    }
}

template <class Bytes>
inline std::size_t shift_by_division(const unsigned char* in, unsigned char* out, std::size_t size)
{
    using B = Bytes;
    const std::size_t chunks = size - size % 64;
    std::size_t done = 0;
    for (; done < chunks; done += 64) {
        ask_ahead(in, done, size);
        typename B::Vector v[4] = {B::load(in + done), B::load(in + done + 16), B::load(in + done + 32),
                                   B::load(in + done + 48)};
        bool ascii = !B::any_high(B::bit_or(B::bit_or(v[0], v[1]), B::bit_or(v[2], v[3])));
        for (int part = 0; part < 4; ++part)
            B::store(out + done + 16 * static_cast<std::size_t>(part),
                     ascii ? shift_by_division<B, true>(v[part]) : shift_by_division<B, false>(v[part]));
    }
    for (const std::size_t whole = size - size % 16; done < whole; done += 16)
        B::store(out + done, shift_by_division<B, false>(B::load(in + done)));
    return done;
}

#if defined(FILTERS_X86_VECTORS)

struct Sse2Bytes {
    using Vector = __m128i;
    static constexpr bool one_side = true;
    static Vector load(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
    static void store(unsigned char* at, Vector v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }
    static Vector splat(int byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
    static Vector add(Vector a, Vector b) { return _mm_add_epi8(a, b); }
    static Vector sub(Vector a, Vector b) { return _mm_sub_epi8(a, b); }
    static Vector sub_saturated(Vector a, Vector b) { return _mm_subs_epu8(a, b); }
    static Vector min(Vector a, Vector b) { return _mm_min_epu8(a, b); }
    static Vector greater(Vector a, Vector b) { return _mm_cmpgt_epi8(a, b); }
    static Vector bit_and(Vector a, Vector b) { return _mm_and_si128(a, b); }
    static Vector bit_or(Vector a, Vector b) { return _mm_or_si128(a, b); }
    static Vector bit_xor(Vector a, Vector b) { return _mm_xor_si128(a, b); }
    static bool any_high(Vector v) { return _mm_movemask_epi8(v) != 0; }
};

inline std::size_t shift_sse2(const unsigned char* in, unsigned char* out, std::size_t size)
{
    return shift_by_division<Sse2Bytes>(in, out, size);
}

#endif

#if defined(FILTERS_WASM_VECTORS)

struct WasmBytes {
    using Vector = v128_t;
    static constexpr bool one_side = false;
    static Vector load(const unsigned char* at) { return wasm_v128_load(at); }
    static void store(unsigned char* at, Vector v) { wasm_v128_store(at, v); }
    static Vector splat(int byte) { return wasm_i8x16_splat(static_cast<char>(byte)); }
    static Vector add(Vector a, Vector b) { return wasm_i8x16_add(a, b); }
    static Vector sub(Vector a, Vector b) { return wasm_i8x16_sub(a, b); }
    static Vector sub_saturated(Vector a, Vector b) { return wasm_u8x16_sub_sat(a, b); }
    static Vector min(Vector a, Vector b) { return wasm_u8x16_min(a, b); }
    static Vector bit_or(Vector a, Vector b) { return wasm_v128_or(a, b); }
    static Vector bit_xor(Vector a, Vector b) { return wasm_v128_xor(a, b); }
    static bool any_high(Vector v) { return wasm_i8x16_bitmask(v) != 0; }
};

inline std::size_t shift_wasm(const unsigned char* in, unsigned char* out, std::size_t size)
{
    return shift_by_division<WasmBytes>(in, out, size);
}

#endif

// Shifts the whole vectors at the start of in into out with the best vector
// path this processor has, and returns how many bytes that was: 0 where no
// vector path is compiled.
inline std::size_t shift_vectors(const unsigned char* in, unsigned char* out, std::size_t size)
{
#if defined(FILTERS_X86_VECTORS)
    return has_avx2() ? shift_avx2(in, out, size) : shift_sse2(in, out, size);
#elif defined(FILTERS_WASM_VECTORS)
    return shift_wasm(in, out, size);
#else
    (void)in;
    (void)out;
    (void)size;
    return 0;
#endif
}

} // namespace filters::fast
