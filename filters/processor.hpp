// The filters' vector paths, and whether the processor they run on has the
// instructions of each.
//
// FILTERS_X86_VECTORS is defined where the x86-64 paths are compiled: on
// x86-64, unless the build leaves out every platform-specific path. Every
// x86-64 processor has SSE2, which the baseline paths use. The AVX2 paths
// are compiled for the instructions that FILTERS_AVX2 names (AVX2, and
// BMI1's tzcnt and lzcnt for the bit counts of the new lines), and
// has_avx2() checks exactly those, with the system's saving of the 256-bit
// registers that AVX2 needs. Where AVX2 is missing, the SSE2 paths that find
// the last new line of a chunk come compiled a second time for LZCNT
// (FILTERS_LZCNT), which has_lzcnt() checks.
//
// FILTERS_NEON_VECTORS is defined where the NEON paths are compiled: on
// 64-bit ARM, where every processor has NEON, so no check is made at run
// time. FILTERS_WASM_VECTORS is defined in a WebAssembly build compiled
// with its 128-bit SIMD (-msimd128, CONSOLE_HAVE_WASM_SIMD128): a host
// without it refuses the whole module, so there is nothing to check either. Elsewhere only the plain
// loops are compiled, and has_avx2() is false.
//
// FILTERS_WITHOUT_AVX2 leaves the AVX2 paths unused on any processor, and
// FILTERS_WITHOUT_LZCNT the SSE2 paths compiled for LZCNT, for builds that
// measure the others.
#pragma once

#include "console/platform.hpp"

#include <cstddef>

#if defined(CONSOLE_HAVE_X86_VECTORS) && defined(__x86_64__)
#define FILTERS_X86_VECTORS 1
#define FILTERS_AVX2 "avx2,bmi,lzcnt"
#define FILTERS_LZCNT "lzcnt"
#include <cpuid.h>
#include <immintrin.h>
#endif

#if defined(CONSOLE_HAVE_NEON) && defined(__aarch64__)
#define FILTERS_NEON_VECTORS 1
#include <arm_neon.h>
#endif

#if defined(CONSOLE_HAVE_WASM_SIMD128) && defined(__wasm_simd128__)
#define FILTERS_WASM_VECTORS 1
#include <wasm_simd128.h>
#endif

namespace filters {

namespace detail {

#if defined(FILTERS_X86_VECTORS)

// Whether the processor has LZCNT (AMD's ABM, on AMD processors since 2007
// and Intel's since 2013); false if cpuid cannot tell.
inline bool probe_lzcnt()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
}

// Whether the processor has every instruction of FILTERS_AVX2 and the
// system saves the 256-bit registers (XCR0's SSE and AVX states) across
// its switches; false if cpuid cannot tell.
inline bool probe_avx2()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0)
        return false;
    unsigned xcr0 = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    if ((xcr0 & 0x6) != 0x6)
        return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0 || (ebx & bit_AVX2) == 0 || (ebx & bit_BMI) == 0)
        return false;
    return probe_lzcnt();
}

// Probed once, as the program starts: a constant of namespace scope needs
// no lock, where a static local would take one at each call.
#if defined(FILTERS_WITHOUT_AVX2)
inline const bool avx2_present = false;
#else
inline const bool avx2_present = probe_avx2();
#endif
#if defined(FILTERS_WITHOUT_LZCNT)
inline const bool lzcnt_present = false;
#else
inline const bool lzcnt_present = probe_lzcnt();
#endif

#endif

} // namespace detail

// Whether the AVX2 paths may run here.
inline bool has_avx2()
{
#if defined(FILTERS_X86_VECTORS)
    return detail::avx2_present;
#else
    return false;
#endif
}

// Whether the SSE2 paths compiled for FILTERS_LZCNT may run here.
inline bool has_lzcnt()
{
#if defined(FILTERS_X86_VECTORS)
    return detail::lzcnt_present;
#else
    return false;
#endif
}

// The passes over a block ask for the bytes read_ahead further on as they
// go, within the block. A processor's own prefetchers stop at the end of
// each 4 KiB page, so a pass over a mapped file otherwise waits for memory
// at the start of every page, where the kernel's copy into a read(2)
// buffer does not. 256 MiB in the page cache, mapped 8 MiB at a time:
// decalage's AVX2 loop took 11 to 13 ms alone, and 9 asking 8 KiB ahead, as
// long as read(2)'s copy of it; 4 KiB ahead took 10, 16 KiB 11, and asking
// for 4 KiB at a time between steps, rather than a line per vector, 11.
// Over a block already in the cache (read through the stream's buffer) the
// asking costs nothing measurable.
inline constexpr std::size_t read_ahead = std::size_t{8} << 10;

// Asks for the line read_ahead past done, if the block of size bytes at
// bytes holds it.
[[gnu::always_inline]] inline void ask_ahead(const unsigned char* bytes, std::size_t done, std::size_t size)
{
    if (size - done > read_ahead)
        __builtin_prefetch(bytes + done + read_ahead);
}

} // namespace filters
