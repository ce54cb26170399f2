// The vector paths of shift_block() (letter_shift.hpp), each one the rule
// of shift_byte() over a whole vector at a time: AVX2 and SSE2 on x86-64.
//
// They stay because the plain loop, even compiled per target, is slower:
// decalage on a 1 GiB text in the page cache, to /dev/null, user time of
// hyperfine means with the release flags: these paths 75 to 80 ms; the
// plain loop with [[gnu::target_clones("avx2", "default")]] 190 to 205 ms
// with g++ (its division by 26 vectorised as a multiply-high), 385 ms with
// clang++; the plain loop on SSE2 alone 235 to 265 ms.
#pragma once

#include "filters/letter_shift.hpp"
#include "filters/processor.hpp"

#include <cstddef>
#include <span>

namespace filters::fast {

#if defined(FILTERS_X86_VECTORS)

// Vectors have no division, so with d = v - 87 each lane works on |d|, at
// most 215, which fits an unsigned byte: |d| % 26 is what is left once 208,
// 104, 52 and 26 have been taken away wherever they fit (min(x, x - k) is
// x - k exactly when k <= x, since x - k wraps above x otherwise). The
// remainder then takes back the sign of d. The bytes where d < 0 are those
// whose signed value is below 87.
//
// Each shifts the whole vectors at the start of in into out, and returns how
// many bytes that was.
[[gnu::target("avx2")]] inline std::size_t shift_avx2(const unsigned char* in, unsigned char* out, std::size_t size)
{
    const __m256i base = _mm256_set1_epi8(87);
    const __m256i letter_a = _mm256_set1_epi8(97);
    std::size_t done = 0;
    for (; size - done >= 32; done += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
        __m256i negative = _mm256_cmpgt_epi8(base, v); // -1 where d < 0
        __m256i d = _mm256_sub_epi8(v, base);
        __m256i x = _mm256_sub_epi8(_mm256_xor_si256(d, negative), negative); // |d|
        for (int k : {208, 104, 52, 26})
            x = _mm256_min_epu8(x, _mm256_sub_epi8(x, _mm256_set1_epi8(static_cast<char>(k))));
        __m256i remainder = _mm256_sub_epi8(_mm256_xor_si256(x, negative), negative);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done), _mm256_add_epi8(remainder, letter_a));
    }
    return done;
}

inline std::size_t shift_sse2(const unsigned char* in, unsigned char* out, std::size_t size)
{
    const __m128i base = _mm_set1_epi8(87);
    const __m128i letter_a = _mm_set1_epi8(97);
    std::size_t done = 0;
    for (; size - done >= 16; done += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        __m128i negative = _mm_cmpgt_epi8(base, v);
        __m128i d = _mm_sub_epi8(v, base);
        __m128i x = _mm_sub_epi8(_mm_xor_si128(d, negative), negative);
        for (int k : {208, 104, 52, 26})
            x = _mm_min_epu8(x, _mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>(k))));
        __m128i remainder = _mm_sub_epi8(_mm_xor_si128(x, negative), negative);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_add_epi8(remainder, letter_a));
    }
    return done;
}

#endif

inline std::size_t shift_vectors(std::span<const unsigned char> in, unsigned char* out)
{
#if defined(FILTERS_X86_VECTORS)
    return has_avx2() ? shift_avx2(in.data(), out, in.size()) : shift_sse2(in.data(), out, in.size());
#else
    (void)in;
    (void)out;
    return 0;
#endif
}

} // namespace filters::fast
