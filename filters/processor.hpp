// The filters' vector paths, and whether the processor they run on has the
// instructions of each.
//
// FILTERS_X86_VECTORS is defined where the x86-64 paths are compiled: on
// x86-64, unless the build leaves out every platform-specific path. Every
// x86-64 processor has SSE2, which the baseline paths use; the AVX2 paths
// also count bits with BMI1's tzcnt and with lzcnt, which every AVX2
// processor has, and all three are checked all the same.
//
// FILTERS_NEON_VECTORS is defined where the NEON paths are compiled: on
// 64-bit ARM, where every processor has NEON, so no check is made at run
// time. Elsewhere only the plain loops are compiled, and has_avx2() is
// false.
#pragma once

#include "console/platform.hpp"

#if defined(CONSOLE_HAVE_X86_VECTORS) && defined(__x86_64__)
#define FILTERS_X86_VECTORS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

#if defined(CONSOLE_HAVE_NEON) && defined(__aarch64__)
#define FILTERS_NEON_VECTORS 1
#include <arm_neon.h>
#endif

namespace filters {

inline bool has_avx2()
{
#if defined(FILTERS_X86_VECTORS)
    static const bool present = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        bool lzcnt = __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
        return lzcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
    }();
    return present;
#else
    return false;
#endif
}

} // namespace filters
