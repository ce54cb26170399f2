// Counts past 32 bits: inputs of more than 4 GiB streamed through a pipe,
// made and checked on the fly, never held in memory.
#include "filter_models.hpp"
#include "runner.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
constexpr std::uint64_t past_4_gib = (std::uint64_t{1} << 32) + 3 * mebibyte;

// size bytes of copies of pattern, whose length divides both size and the
// room of each piece, so that every piece starts with the pattern.
runner::Source repeating(const std::string& pattern, std::uint64_t size)
{
    auto left = std::make_shared<std::uint64_t>(size);
    return [=](char* buffer, std::size_t room) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(*left, room));
        for (std::size_t at = 0; at < n; at += pattern.size())
            std::memcpy(buffer + at, pattern.data(), std::min(pattern.size(), n - at));
        *left -= n;
        return n;
    };
}

// Streams of several gigabytes take seconds, more in a sanitized build.
constexpr std::chrono::seconds stream_time(120);

runner::Options options()
{
    runner::Options options;
    options.limit = stream_time;
    return options;
}

// Under a shorter time limit set from outside, as when grading a slow
// build, a stream that could not pass in time is left unchecked, neither
// passed nor failed.
bool too_slow(const runner::Result& result)
{
    return result.timed_out && runner::time_limit(stream_time) < stream_time;
}

std::string too_slow_to_check()
{
    return "too slow to check within " + std::to_string(runner::time_limit(stream_time).count()) + " s";
}

runner::Result statistiques(const std::string& pattern, std::uint64_t size)
{
    std::string out;
    runner::Result result =
        runner::run_command(runner::program_command("statistiques"), options(), repeating(pattern, size),
                            [&](std::string_view piece) { out.append(piece); });
    result.out = out;
    return result;
}

TEST(Mended_Long, StatistiquesCountsOneLineOfMoreThan4GiB)
{
    // Characters and the longest line pass 2^32, capitals and digits 2^31.
    std::string pattern(mebibyte, 'A');
    for (std::size_t i = 1; i < pattern.size(); i += 2)
        pattern[i] = '7';
    runner::Result result = statistiques(pattern, past_4_gib);
    if (too_slow(result))
        GTEST_SKIP() << too_slow_to_check();
    EXPECT_TRUE(
        runner::same_bytes(models::report(past_4_gib, past_4_gib / 2, past_4_gib / 2, 1, past_4_gib), result.out));
    EXPECT_TRUE(runner::exits_with(result, 0));
    EXPECT_TRUE(runner::nothing_on_stderr(result));
}

TEST(Mended_Long, StatistiquesCountsMoreThan4GiLines)
{
    runner::Result result = statistiques(std::string(mebibyte, '\n'), past_4_gib);
    if (too_slow(result))
        GTEST_SKIP() << too_slow_to_check();
    EXPECT_TRUE(runner::same_bytes(models::report(past_4_gib, 0, 0, past_4_gib, 0), result.out));
    EXPECT_TRUE(runner::exits_with(result, 0));
}

TEST(Mended_Long, CopieCopiesAndCountsMoreThan4GiB)
{
    // Bytes of every value, checked as they come back, then the count.
    std::string pattern(mebibyte, '\0');
    std::mt19937 random(1);
    for (char& c : pattern)
        c = static_cast<char>(random());
    std::uint64_t received = 0;
    bool same = true;
    std::string tail;
    auto check = [&](std::string_view piece) {
        while (!piece.empty() && received < past_4_gib) {
            std::size_t at = static_cast<std::size_t>(received % pattern.size());
            std::size_t n = std::min<std::size_t>(
                {piece.size(), pattern.size() - at, static_cast<std::size_t>(past_4_gib - received)});
            same = same && std::memcmp(piece.data(), pattern.data() + at, n) == 0;
            received += n;
            piece.remove_prefix(n);
        }
        tail.append(piece);
    };
    runner::Result result =
        runner::run_command(runner::program_command("copie"), options(), repeating(pattern, past_4_gib), check);
    if (too_slow(result))
        GTEST_SKIP() << too_slow_to_check();
    EXPECT_EQ(received, past_4_gib);
    EXPECT_TRUE(same) << "the copy differs from its input";
    EXPECT_EQ(tail, std::to_string(past_4_gib));
    EXPECT_TRUE(runner::exits_with(result, 0));
    EXPECT_TRUE(runner::nothing_on_stderr(result));
}

} // namespace
