// Whether the processor the filters run on has the instructions of their
// AVX2 paths. Every x86-64 processor has SSE2, which the baseline paths use;
// the AVX2 paths also count bits with BMI1's tzcnt and with lzcnt, which
// every AVX2 processor has, and all three are checked all the same.
#pragma once

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace filters {

inline bool has_avx2()
{
#if defined(__x86_64__)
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
