// The print conversions against the platform's own snprintf: the same bytes
// for "%i", "%6i", "%f" and "%8.2f".
#include "console/output.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// What an Output writes for the given items, read back from a memory file.
template <class... Items>
std::string printed(const Items&... items)
{
    // The descriptor, buffer and Output are static, so calls with the same item types share them.
    // Emptying the file and moving its offset back to 0 keeps an earlier call's text out of the
    // result.
    static const int fd = memfd_create("printed", 0);
    static auto out_buffer = std::make_unique<console::Buffer>();
    static auto out = std::make_unique<console::Output>(fd, *out_buffer);
    ftruncate(fd, 0);
    lseek(fd, 0, SEEK_SET);
    out->print(items...);
    out->flush();
    // Printing began at offset 0, so after the flush the offset is the number of bytes written;
    // pread then reads them without moving it.
    std::string text(static_cast<std::size_t>(lseek(fd, 0, SEEK_CUR)), '\0');
    pread(fd, text.data(), text.size(), 0);
    return text;
}

// The platform's own text for the same values. The count from snprintf becomes the string's
// length, so the text must fit in 512 bytes; the longest here, the lowest float through "%f
// %8.2f", takes 91.
template <class... Values>
std::string c_printed(const char* format, Values... values)
{
    char text[512];
    int n = std::snprintf(text, sizeof text, format, values...);
    return std::string(text, static_cast<std::size_t>(n));
}

// Floats that are hard to print: both zeros, infinities, NaNs, exact ties and random bit patterns.
// The fixed seed gives the same list on each run.
std::vector<float> interesting_reals()
{
    std::vector<float> values = {0.0F,   -0.0F,         1.0F,           -1.0F,      0.5F,     0.125F,      0.375F,
                                 0.005F, 2.5F,          1e-7F,          5e-7F,      1.5e-6F,  16777216.0F, 3.14159265F,
                                 1e20F,  3.4028235e38F, -3.4028235e38F, 1.4e-45F,   INFINITY, -INFINITY,   NAN,
                                 -NAN,   99999.995F,    -17.7777786F,   2.92896843F};
    // Exact ties at the second and sixth decimal, which printf breaks to even.
    for (int k = 0; k < 4096; ++k) {
        // With two decimals 0.125 prints as 0.12 and 0.375 as 0.38. 1/128 is 0.0078125, a tie at
        // the sixth decimal that goes down to 0.007812.
        values.push_back(static_cast<float>(k) / 8.0F);
        values.push_back(static_cast<float>(k) / 128.0F);
        values.push_back(-static_cast<float>(k) / 1024.0F);
    }
    std::mt19937 random(1938);
    for (int i = 0; i < 200000; ++i) {
        std::uint32_t b = static_cast<std::uint32_t>(random());
        // Raw bits can land anywhere in the float range, NaNs included. One pattern in three gets
        // a biased exponent from 120 to 149 instead, a magnitude from 2^-7 to just under 2^23.
        if (i % 3 == 0)
            b = (b & 0x80FFFFFFU) | (static_cast<std::uint32_t>(120 + random() % 30) << 23); // 1e-3 to 1e6
        float value;
        std::memcpy(&value, &b, sizeof value);
        values.push_back(value);
    }
    return values;
}

// Prints every value through one Output and through snprintf, one line each,
// and compares the two texts line by line.
template <class T, class Print, class Reference>
void expect_same_lines(const std::vector<T>& values, Print print, Reference reference)
{
    int fd = memfd_create("printed", 0);
    auto out_buffer = std::make_unique<console::Buffer>();
    auto out = std::make_unique<console::Output>(fd, *out_buffer);
    std::vector<std::string> expected;
    for (T v : values) {
        print(*out, v);
        out->put('\n');
        expected.push_back(reference(v));
    }
    out->flush();
    std::string text(static_cast<std::size_t>(lseek(fd, 0, SEEK_CUR)), '\0');
    pread(fd, text.data(), text.size(), 0);
    close(fd);
    std::size_t at = 0;
    // No printed value contains a newline, so each newline closes exactly one entry of the list,
    // and the index names the value that differs.
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        ASSERT_EQ(text.substr(at, end - at), expected[i]) << "value number " << i;
        at = end + 1;
    }
    // The position must now be the end of the text, so extra output after the last line fails
    // here.
    EXPECT_EQ(at, text.size());
}

// Around the width of 6, 100000 and -99999 fill the field exactly, while -100000 needs seven
// characters and must not be cut. The random values are shifted right by 0 to 31 bits to vary
// their length.
TEST(PrintInteger, WritesAsPrintfDoes)
{
    std::vector<std::int32_t> values = {
        0, 1, -1, 9, 10, -10, 99999, 100000, 999999, -99999, -100000, 2147483647, -2147483647 - 1};
    std::mt19937 random(42);
    for (int i = 0; i < 100000; ++i)
        values.push_back(static_cast<std::int32_t>(random()) >> (random() % 32));
    expect_same_lines(
        values, [](console::Output& out, std::int32_t v) { out.print(v, " ", console::right(v, 6)); },
        [](std::int32_t v) { return c_printed("%i %6i", v, v); });
}

TEST(PrintInteger, WritesWideCountsWhole)
{
    // Cut to 32 bits, 4294967296 would print as 0 and 3221225470 as -1073741826.
    for (long long v :
         {0LL, 4294967296LL, 3221225470LL, -2147483648LL, 9223372036854775807LL, -9223372036854775807LL - 1}) {
        EXPECT_EQ(printed(v), c_printed("%lld", v));
        EXPECT_EQ(printed(console::right(v, 6)), c_printed("%6lld", v));
    }
    EXPECT_EQ(printed(18446744073709551615ULL), "18446744073709551615");
}

TEST(PrintReal, WritesAsPrintfDoes)
{
    expect_same_lines(
        interesting_reals(),
        [](console::Output& out, float v) { out.print(console::fixed(v), " ", console::fixed(v, 8, 2)); },
        [](float v) { return c_printed("%f %8.2f", double(v), double(v)); });
}

TEST(PrintReal, WritesInfinitiesAndNaNAsPrintfDoes)
{
    EXPECT_EQ(printed(console::fixed(INFINITY), " ", console::fixed(-INFINITY)), "inf -inf");
    // The sign shown for a NaN is left to the platform, so the expected text comes from snprintf
    // rather than from a literal.
    EXPECT_EQ(printed(console::fixed(NAN), " ", console::fixed(-NAN)), c_printed("%f %f", double(NAN), double(-NAN)));
    EXPECT_EQ(printed(console::fixed(-INFINITY, 8, 2)), "    -inf");
}

// NaNs of either sign with several payloads, quiet and signalling, and the
// NaN that this processor's own 0/0 gives: each prints as the platform's
// printf prints it ("nan" or "-nan", from the sign bit, with glibc).
TEST(PrintReal, WritesEveryNaNFromItsSign)
{
    // volatile keeps the compiler from folding the division, so the NaN comes from the processor
    // at run time.
    volatile float zero = 0;
    std::vector<float> nans = {zero / zero, -(zero / zero), std::nanf(""), -std::nanf("")};
    for (std::uint32_t bits : {0x7fc00000u, 0xffc00000u, 0x7fc00001u, 0xffffffffu, 0x7f800001u, 0xff812345u}) {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        nans.push_back(value);
    }
    for (float nan : nans) {
        ASSERT_TRUE(std::isnan(nan));
        std::string expected = c_printed("%f %8.2f", double(nan), double(nan));
        EXPECT_EQ(printed(console::fixed(nan), " ", console::fixed(nan, 8, 2)), expected);
    }
}

TEST(PrintText, WritesTextsRunsAndBlocksInOrder)
{
    int fd = memfd_create("printed", 0);
    auto out_buffer = std::make_unique<console::Buffer>();
    auto out = std::make_unique<console::Output>(fd, *out_buffer);
    out->print("a", 1, "b");
    out->put('\0');
    out->put(0xFF);
    // Runs and blocks longer than the capacity must come out whole and in order behind the short
    // texts already waiting.
    out->put_run('x', 3 * console::Output::capacity + 5);
    std::string big(console::Output::capacity + 17, 'y');
    out->write(big);
    // room and advance go together: the bytes are copied straight into the space, then counted as
    // written.
    auto room = out->room(4);
    std::memcpy(room.data(), "tail", 4);
    out->advance(4);
    out->flush();
    std::string text(static_cast<std::size_t>(lseek(fd, 0, SEEK_CUR)), '\0');
    pread(fd, text.data(), text.size(), 0);
    close(fd);
    std::string expected =
        std::string("a1b") + '\0' + '\xFF' + std::string(3 * console::Output::capacity + 5, 'x') + big + "tail";
    // A plain truth test reports only the two sizes on failure instead of dumping both long texts.
    EXPECT_TRUE(text == expected) << "sizes " << text.size() << " and " << expected.size();
}

} // namespace
