// The block counts of statistiques, each vector path against the byte at a
// time rules, from every starting state that the line logic tells apart.
#include "filters/text_counts_kernels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

using filters::TextCounts;

// A path counts the whole chunks at the start of a block, and says how many
// bytes that was; the rest is counted byte by byte, as the programs do.
using Path = std::size_t (*)(TextCounts&, const unsigned char*, std::size_t);

struct Named {
    const char* name;
    Path path;
    bool available;
};

std::vector<Named> paths()
{
    std::vector<Named> all;
#if defined(FILTERS_X86_VECTORS)
    all.push_back({"sse2", filters::fast::count_chunks_sse2, true});
    all.push_back({"sse2 with lzcnt", filters::fast::count_chunks_sse2_lzcnt, filters::has_lzcnt()});
    all.push_back({"avx2", filters::fast::count_chunks_avx2, filters::has_avx2()});
#endif
#if defined(FILTERS_NEON_VECTORS)
    all.push_back({"neon", filters::fast::count_chunks_neon, true});
#endif
    return all;
}

TextCounts by_bytes(TextCounts counts, const std::vector<unsigned char>& bytes)
{
    for (unsigned char byte : bytes)
        filters::count_byte(counts, byte);
    filters::count_end(counts);
    return counts;
}

TextCounts by_path(Path path, TextCounts counts, const std::vector<unsigned char>& bytes)
{
    std::size_t done = path(counts, bytes.data(), bytes.size());
    EXPECT_EQ(done, bytes.size() / 64 * 64);
    for (std::size_t i = done; i < bytes.size(); ++i)
        filters::count_byte(counts, bytes[i]);
    filters::count_end(counts);
    return counts;
}

::testing::AssertionResult same(const TextCounts& expected, const TextCounts& actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    auto show = [](const TextCounts& c) {
        return std::to_string(c.characters) + " " + std::to_string(c.capitals) + " " + std::to_string(c.digits) + " " +
               std::to_string(c.lines) + " " + std::to_string(c.longest) + " " + std::to_string(c.current);
    };
    return ::testing::AssertionFailure() << "expected " << show(expected) << ", got " << show(actual);
}

// Texts whose new lines fall in every way the line logic tells apart: none,
// at either end of a chunk, every byte, lines of 61 to 64 bytes around the
// point where the short lines stop being measured, and random text with all
// 256 byte values.
std::vector<std::vector<unsigned char>> texts()
{
    std::vector<std::vector<unsigned char>> all;
    auto text = [&](std::string s) { all.emplace_back(s.begin(), s.end()); };
    text("");
    text(std::string(64, 'x'));
    text(std::string(64, '\n'));
    text(std::string(63, 'x') + "\n" + std::string(64, 'y'));
    text("\n" + std::string(127, 'A'));
    for (std::size_t length : {60, 61, 62, 63, 64, 65}) {
        std::string line(length, 'a');
        text(line + "\n" + line + "\n" + line + "\n");
        text("0\n" + line + "\n1\n" + line);
    }
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<unsigned char> bytes(random() % 700);
        // Some texts with many new lines, some with few, some bytes of any value.
        unsigned new_line_odds = 2 + random() % 90;
        for (unsigned char& byte : bytes) {
            unsigned pick = static_cast<unsigned>(random());
            byte = pick % new_line_odds == 0 ? '\n' : static_cast<unsigned char>(pick >> 8);
        }
        all.push_back(bytes);
    }
    return all;
}

TEST(TextCounts, EachPathCountsAsTheBytesDo)
{
    // Starting states: the longest line below, at and above the point where
    // the lines inside a chunk stop being measured, and the line being read
    // empty, short or long.
    const std::uint64_t longests[] = {0, 1, 60, 61, 62, 63, 64, 200, 5000000000};
    const std::uint64_t currents[] = {0, 1, 61, 62, 63, 64, 70, 5000000001};
    if (paths().empty())
        GTEST_SKIP() << "this build compiles no vector path, only the plain loop";
    for (const Named& named : paths()) {
        if (!named.available) {
            std::cout << "not on this processor: " << named.name << "\n";
            continue;
        }
        for (const auto& bytes : texts())
            for (std::uint64_t longest : longests)
                for (std::uint64_t current : currents) {
                    TextCounts start;
                    start.characters = 5000000002;
                    start.capitals = 3;
                    start.lines = 4000000000;
                    start.longest = longest;
                    start.current = current;
                    ASSERT_TRUE(same(by_bytes(start, bytes), by_path(named.path, start, bytes)))
                        << named.name << ", " << bytes.size() << " bytes, from longest " << longest << " and current "
                        << current;
                }
    }
}

TEST(TextCounts, EveryLineInsideAChunkAgainstEveryShorterLongest)
{
    // A chunk with a line of every length between two new lines, from
    // longest lines just below, equal to and just above it.
    if (paths().empty())
        GTEST_SKIP() << "this build compiles no vector path, only the plain loop";
    for (const Named& named : paths()) {
        if (!named.available)
            continue;
        for (std::uint64_t longest = 0; longest < 63; ++longest)
            for (std::size_t length = 0; length <= 62; ++length)
                for (std::size_t at : {std::size_t{0}, 62 - length}) {
                    std::vector<unsigned char> bytes(64, 'x');
                    bytes[at] = '\n';
                    bytes[at + length + 1] = '\n';
                    if (at + length + 3 < 64)
                        bytes[63] = '\n';
                    TextCounts start;
                    start.longest = longest;
                    ASSERT_TRUE(same(by_bytes(start, bytes), by_path(named.path, start, bytes)))
                        << named.name << ": a line of " << length << " at " << at << ", longest " << longest;
                }
    }
}

TEST(TextCounts, EachPathCountsLongBlocks)
{
    // More chunks than an 8-bit lane can count, so the sums are taken on the
    // way; the block starts at every offset of a vector.
    std::mt19937 random(11);
    std::vector<unsigned char> bytes(64 * 1000 + 37);
    for (unsigned char& byte : bytes) {
        unsigned pick = static_cast<unsigned>(random());
        byte =
            pick % 5 == 0 ? static_cast<unsigned char>("AZ09\n"[pick % 25 / 5]) : static_cast<unsigned char>(pick >> 8);
    }
    if (paths().empty())
        GTEST_SKIP() << "this build compiles no vector path, only the plain loop";
    for (const Named& named : paths()) {
        if (!named.available)
            continue;
        for (std::size_t offset = 0; offset < 32; ++offset) {
            std::vector<unsigned char> part(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end());
            EXPECT_TRUE(same(by_bytes({}, part), by_path(named.path, {}, part)))
                << named.name << " at offset " << offset;
        }
    }
}

TEST(TextCounts, OneLineOfAllCapitalsAndDigits)
{
    // Every lane counts one per vector, as many times as it can hold.
    std::vector<unsigned char> bytes;
    for (int i = 0; i < 64 * 300; ++i)
        bytes.push_back(static_cast<unsigned char>(i % 2 == 0 ? 'A' + i % 26 : '0' + i % 10));
    if (paths().empty())
        GTEST_SKIP() << "this build compiles no vector path, only the plain loop";
    for (const Named& named : paths()) {
        if (!named.available)
            continue;
        EXPECT_TRUE(same(by_bytes({}, bytes), by_path(named.path, {}, bytes))) << named.name;
    }
}

} // namespace
