// The shift of decalage: the definition against its formula for every byte,
// and each vector path against the definition.
#include "filters/letter_shift_kernels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <random>
#include <vector>

namespace {

TEST(LetterShift, EveryByteFollowsTheFormula)
{
    for (int byte = 0; byte < 256; ++byte) {
        int v = byte < 128 ? byte : byte - 256; // the signed 8-bit value
        int expected = (v - 87) % 26 + 97;      // C++ truncates, as the formula does
        EXPECT_EQ(filters::shift_byte(static_cast<unsigned char>(byte)), expected) << "byte " << byte;
    }
}

using Path = std::size_t (*)(const unsigned char*, unsigned char*, std::size_t);

TEST(LetterShift, EachPathShiftsAsTheDefinition)
{
    std::vector<std::pair<const char*, Path>> paths;
#if defined(FILTERS_X86_VECTORS)
    paths.emplace_back("sse2", filters::fast::shift_sse2);
    if (filters::has_avx2())
        paths.emplace_back("avx2", filters::fast::shift_avx2);
    else
        std::cout << "not on this processor: avx2\n";
#endif
    if (paths.empty())
        GTEST_SKIP() << "this build compiles no vector path, only the plain loop";
    // Every byte value in every lane: 256 values, then the same shifted by
    // one position, and so on. Then the same with the ASCII bytes only, which
    // a path may shift a shorter way, whole chunks at a time; and ASCII bytes
    // with one byte from 0x80 up at each place in turn, which sends its
    // chunk back the longer way.
    std::vector<unsigned char> every, ascii, one_high;
    for (int start = 0; start < 64; ++start) {
        for (int byte = 0; byte < 256; ++byte) {
            every.push_back(static_cast<unsigned char>(byte + start));
            ascii.push_back(static_cast<unsigned char>((byte + start) % 128));
        }
    }
    for (std::size_t place = 0; place < 128; ++place) {
        for (std::size_t i = 0; i < 128; ++i)
            one_high.push_back(static_cast<unsigned char>(i == place ? 0x80 + place : (i * 7 + place) % 128));
    }
    std::mt19937 random(3);
    for (auto [name, path] : paths) {
        for (const auto* in : {&every, &ascii, &one_high}) {
            for (std::size_t size : {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{31}, std::size_t{32},
                                     std::size_t{33}, std::size_t{64}, std::size_t{127}, in->size()}) {
                std::size_t offset = random() % 64;
                std::vector<unsigned char> part(in->begin() + static_cast<std::ptrdiff_t>(offset), in->end());
                part.resize(std::min(size, part.size()));
                std::vector<unsigned char> out(part.size(), 0);
                std::size_t done = path(part.data(), out.data(), part.size());
                EXPECT_LE(part.size() - done, std::size_t{31});
                for (std::size_t i = 0; i < done; ++i)
                    ASSERT_EQ(out[i], filters::shift_byte(part[i]))
                        << name << ": byte " << int(part[i]) << " at " << i << " of " << part.size();
            }
        }
    }
}

} // namespace
