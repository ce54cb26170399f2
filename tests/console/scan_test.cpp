// The reading conversions against the platform's own fscanf on the same
// bytes: same success, same value, same number of bytes consumed.
#include "console/scan.hpp"
#include "platform_scan.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace scan_check;

// Random pieces of input text from one seeded engine. With the same seed and the same standard
// library the texts repeat, so a failing one can be produced again; adding or removing a draw
// changes the texts after it.
class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    // The list must not be empty, since size() - 1 would wrap. The result refers into the list and
    // lives as long as it does. An entry listed twice is drawn twice as often.
    const std::string& pick(const std::vector<std::string>& choices)
    {
        return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random_)];
    }

    // The length runs from 0 to most inclusive, so the result may be empty and callers also get
    // prefixes, points and exponents with no digits behind them. The alphabet needs at least one
    // character.
    std::string digits(const char* alphabet, std::size_t most)
    {
        std::size_t length = std::uniform_int_distribution<std::size_t>(0, most)(random_);
        std::size_t size = std::strlen(alphabet);
        std::string out;
        for (std::size_t i = 0; i < length; ++i)
            out += alphabet[std::uniform_int_distribution<std::size_t>(0, size - 1)(random_)];
        return out;
    }

    bool coin() { return std::uniform_int_distribution<int>(0, 1)(random_) == 1; }
    std::uint32_t word() { return static_cast<std::uint32_t>(random_()); }

private:
    std::mt19937 random_;
};

// The repeated empty entries make plain numbers more frequent. The doubled signs are there to make
// a conversion fail after its first character.
const std::vector<std::string> spaces = {"", "", " ", "\t", "\n", "  \n\t ", "\v\f\r ", "\n\n\n"};
const std::vector<std::string> signs = {"", "", "", "+", "-", "--", "+-", "-+"};
// What follows a number decides where reading must stop: an 8 ends an octal number but continues a
// decimal one, and "e5" matters to a real but not to a decimal integer. The zero byte is built by
// count, because a literal "\0" would give an empty string.
const std::vector<std::string> tails = {
    "",   "",   " ",  "\n", "x", "X", "g", ".", ",5", "8", "9", "a", "e5", "-", "+", "\xff", std::string(1, '\0'),
    "p1", "0x", " 12"};

// Spaces, a sign, a number and two tails. One text in four on average takes a value from limits;
// the others join a prefix to up to 24 digits, whose alphabet need not suit the prefix, so that
// reading often stops midway.
std::string integer_text(Generator& g)
{
    static const std::vector<std::string> prefixes = {"", "", "0", "0x", "0X", "00", "0x0", "x", "08", "0xg"};
    static const std::vector<std::string> alphabets = {"0123456789", "01234567", "0123456789abcdefABCDEF", "019xX"};
    // Values on both sides of 2^31, 2^32 and 2^63, in decimal, hexadecimal and octal: 017777777777
    // is 2^31 - 1 and 020000000000 is 2^31.
    static const std::vector<std::string> limits = {
        "2147483647",         "2147483648",          "2147483649",          "4294967295",
        "4294967296",         "4294967297",          "0x7FFFFFFF",          "0x80000000",
        "0xFFFFFFFF",         "0x100000000",         "017777777777",        "020000000000",
        "037777777777",       "9223372036854775807", "9223372036854775808", "99999999999999999999",
        "0x7fffffffffffffff", "0xffffffffffffffffff"};
    std::string text = g.pick(spaces) + g.pick(signs);
    if (g.coin() && g.coin())
        text += g.pick(limits);
    else
        text.append(g.pick(prefixes)).append(g.digits(g.pick(alphabets).c_str(), 24));
    return text.append(g.pick(tails)).append(g.pick(tails));
}

// The same frame as integer_text around a real number. Words, hexadecimal numbers and very long
// decimals each take one draw in six, ordinary decimals the other half.
std::string real_text(Generator& g)
{
    // Beside the complete words stand ones cut short, such as "infin", where the reader has
    // consumed several letters before it can tell that the match fails.
    static const std::vector<std::string> words = {"inf",     "INF",       "Inf", "infinity", "INFINITY", "infin",
                                                   "infinit", "infinityx", "in",  "i",        "nan",      "NAN",
                                                   "NaN",     "nan(1)",    "na",  "n",        "nanx",     "nAn"};
    std::string text = g.pick(spaces) + g.pick(signs);
    switch (g.word() % 6) {
    case 0:
        text += g.pick(words);
        break;
    case 1: {
        text += g.coin() ? "0x" : "0X";
        // Ten hexadecimal digits hold up to 40 bits, more than the 24 of a float, so these texts
        // test binary rounding too. The digits, the fraction and the exponent may each be missing.
        text += g.digits("0123456789abcdefABCDEF", 10);
        if (g.coin())
            text.append(".").append(g.digits("0123456789abcdef", 8));
        if (g.coin())
            text.append(g.coin() ? "p" : "P").append(g.pick(signs)).append(g.digits("0123456789", 4));
        break;
    }
    case 2: {
        // Many digits: the conversion must round from all of them.
        text.append(g.digits("0123456789", 120)).append(".").append(g.digits("0123456789", 120));
        break;
    }
    default: {
        text += g.digits("0123456789", 12);
        if (g.coin())
            text.append(".").append(g.digits("0123456789", 12));
        // Up to three exponent digits go well past both ends of the float range, so results of
        // infinity and zero occur.
        if (g.coin())
            text.append(g.coin() ? "e" : "E").append(g.pick(signs)).append(g.digits("0123456789", 3));
        break;
    }
    }
    return text.append(g.pick(tails)).append(g.pick(tails));
}

// Decimal texts of single-precision values and of the exact midpoints
// between neighbours, which must round to the even one.
std::vector<std::string> real_values(Generator& g, int count)
{
    std::vector<std::string> texts;
    char text[1200];
    for (int i = 0; i < count; ++i) {
        float value;
        std::uint32_t b = g.word();
        // Clearing the exponent field leaves a subnormal or a zero, which purely random bits would
        // seldom give.
        if (i % 4 == 0)
            b &= 0x807FFFFFU; // subnormals
        std::memcpy(&value, &b, sizeof value);
        // Nine significant digits are enough to identify a float, so this text must read back as
        // the same value.
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
        texts.emplace_back(text);
        if (std::isfinite(value)) {
            float next = std::nextafter(value, INFINITY);
            // The sum of two neighbouring floats fits in the 53 bits of a double, so the midpoint
            // is exact and not itself rounded.
            double middle = (static_cast<double>(value) + static_cast<double>(next)) / 2;
            std::snprintf(text, sizeof text, "%.1100e", middle); // exact: every binary fraction ends
            std::string exact = text;
            std::size_t e = exact.find('e');
            // Only the zeros that end the digits go, and the exponent is put back behind them; the
            // value stays exactly on the tie.
            std::size_t last = exact.find_last_not_of('0', e - 1);
            texts.push_back(exact.substr(0, last + 1) + exact.substr(e));
            std::snprintf(text, sizeof text, "%.1100f", middle);
            // Midpoints of moderate size are also written without an exponent. The trim stops at
            // the point at the latest, so zeros of the whole part stay.
            if (std::fabs(middle) < 1e12) {
                std::string fixed = text;
                texts.push_back(fixed.substr(0, fixed.find_last_not_of('0') + 1));
            }
        }
    }
    return texts;
}

// Success and the number of bytes consumed must agree even when the read fails, because the next
// read starts from there. The value is compared only where within_platform_range accepts the text:
// C leaves the result of "%i" undefined when the number does not fit.
void expect_same_integer(const std::string& text)
{
    Outcome expected = platform<int>(text, "%i");
    Outcome actual = ours_integer(text);
    ASSERT_EQ(actual.stored, expected.stored) << "\"" << shown(text) << "\"";
    ASSERT_EQ(actual.consumed, expected.consumed) << "\"" << shown(text) << "\"";
    if (expected.stored && within_platform_range(text)) {
        ASSERT_EQ(actual.integer, expected.integer) << "\"" << shown(text) << "\"";
    }
}

void expect_same_real(const std::string& text)
{
    Outcome expected = platform<float>(text, "%f");
    Outcome actual = ours_real(text);
    ASSERT_EQ(actual.stored, expected.stored) << "\"" << shown(text) << "\"";
    ASSERT_EQ(actual.consumed, expected.consumed) << "\"" << shown(text) << "\"";
    if (expected.stored) {
        // Comparing bits tells -0 from 0 and lets a NaN match, which == would not do.
        ASSERT_EQ(bits(actual.real), bits(expected.real)) << "\"" << shown(text) << "\"";
    }
}

TEST(ScanInteger, ReadsTheNamedCasesAsTheCLibraryDoes)
{
    // "010" is octal 8, while "08" stops after the 0. An octal escape takes at most three digits,
    // so "\3775" is the byte 0xFF followed by the character 5.
    for (const char* text :
         {"0",          "42",          "-42", "+42",   "010",  "08",         "0x1F",  "0X1f", "-0x10",     "0x",
          "0xg",        "0x-1",        "-",   "+",     "- 5",  "-x",         "x",     "",     "   \n\t 7", "\n\n",
          "2147483647", "-2147483648", "1,5", "12abc", "0777", "0x7fffffff", "\3775", "5\377"})
        expect_same_integer(text);
}

TEST(ScanInteger, ReadsGeneratedTextsAsTheCLibraryDoes)
{
    Generator g(20261221);
    for (int i = 0; i < 200000; ++i)
        expect_same_integer(integer_text(g));
}

TEST(ScanInteger, OutOfRangeValuesKeepTheirLow32Bits)
{
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // Each value is the number modulo 2^32, read as signed: 4294967297 leaves 1, and
    // 0x123456789ABCDEF0 keeps 0x9ABCDEF0, which is -1698898192. The numbers beyond 64 bits show
    // that the reduction does not stop at a 64-bit limit.
    for (auto [text, value] :
         {Case{"4294967295", -1}, Case{"0xFFFFFFFF", -1}, Case{"037777777777", -1}, Case{"2147483648", -2147483647 - 1},
          Case{"-2147483649", 2147483647}, Case{"4294967296", 0}, Case{"4294967297", 1}, Case{"-4294967297", -1},
          Case{"99999999999999999999", 1661992959}, Case{"-99999999999999999999", -1661992959},
          Case{"18446744073709551617", 1}, Case{"0x123456789ABCDEF0", -1698898192}}) {
        StringSource source{text};
        // No case expects 7, so a read that reports success without storing is caught.
        std::int32_t read = 7;
        EXPECT_TRUE(console::scan_integer(source, read)) << text;
        EXPECT_EQ(read, value) << text;
        EXPECT_EQ(source.taken, std::strlen(text)) << text;
    }
}

TEST(ScanInteger, AFailedReadStoresNothingAndLeavesTheStopper)
{
    for (const char* text : {"", "  ", "x", "-x", "+", ";12"}) {
        StringSource source{text};
        std::int32_t read = 123;
        EXPECT_FALSE(console::scan_integer(source, read)) << text;
        EXPECT_EQ(read, 123) << text;
    }
    // The leading 0 selects octal, where 8 is not a digit: the first read gives 0 and leaves the
    // 8, and the second read takes it as a decimal number.
    StringSource octal{"08"};
    std::int32_t first = 5, second = 5;
    EXPECT_TRUE(console::scan_integer(octal, first));
    EXPECT_TRUE(console::scan_integer(octal, second));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 8);
}

TEST(ScanReal, ReadsTheNamedCasesAsTheCLibraryDoes)
{
    // The list includes texts that break off after a promising start, such as "1e+" and "0x.p",
    // and ties such as 16777217. The last entry lies halfway between the largest float and 2^128,
    // where rounding to even gives infinity.
    for (const char* text : {"1.5",
                             "-5",
                             "0.1",
                             "1e20",
                             "1e39",
                             "-1e39",
                             "1e-46",
                             "1.4e-45",
                             "16777217",
                             "16777219",
                             "1,5",
                             ".5",
                             ".",
                             "-.",
                             "-.e5",
                             "1e",
                             "1e+",
                             "1e+x",
                             "1E5",
                             "1e5.5",
                             "0x1p3",
                             "0x1.8P+3",
                             "0x",
                             "0x.p",
                             "0xg",
                             "-0x",
                             "inf",
                             "-infinity",
                             "infx",
                             "infinitx",
                             "nan",
                             "-nan",
                             "nax",
                             "na",
                             "nan(12)",
                             "+",
                             "-",
                             "",
                             "  \n 2.5",
                             "2.5.3",
                             "00012",
                             "0e",
                             "0xe",
                             "3.40282347e38",
                             "3.40282357e38",
                             "340282356779733661637539395458142568448"})
        expect_same_real(text);
}

TEST(ScanReal, ReadsGeneratedTextsAsTheCLibraryDoes)
{
    Generator g(31415926);
    for (int i = 0; i < 200000; ++i)
        expect_same_real(real_text(g));
}

TEST(ScanReal, RoundsValuesAndExactTiesAsTheCLibraryDoes)
{
    Generator g(27182818);
    for (const std::string& text : real_values(g, 20000))
        expect_same_real(text);
}

// Numbers of a megabyte or more, whose digits the reader cannot all keep:
// the value must still be the one the whole text rounds to, and every byte
// of it consumed.
// The pieces one after the other (operator+ on long strings trips a false
// warning of g++ 12).
std::string joined(std::initializer_list<std::string_view> pieces)
{
    // The views only borrow their characters; a temporary from substr lives until the end of the
    // full expression that calls this, long enough for the copy.
    std::string text;
    for (std::string_view piece : pieces)
        text.append(piece);
    return text;
}

TEST(ScanReal, ReadsMegabyteNumbersAsTheCLibraryDoes)
{
    const std::size_t mega = std::size_t{1} << 20;
    const std::string zeros(mega, '0');
    std::string random_digits;
    Generator g(16180339);
    // A draw may add nothing, so the loop goes by the size reached; the result can pass a megabyte
    // by up to 63 digits.
    while (random_digits.size() < mega)
        random_digits += g.digits("0123456789", 64);
    // 1 + 2^-24, halfway between 1 and the float after it; and 2^-150,
    // halfway between 0 and the smallest float, written out exactly.
    const std::string halfway_one = "1.000000059604644775390625";
    const std::string halfway_zero = "7.00649232162408535461864791644958065640130970938257885878534141944895541342930"
                                     "300743319094181060791015625e-46";
    // Without its exponent the number can be lengthened: zeros or a late 1 go after the digits,
    // and the caller then adds "e-46" again.
    const std::string halfway_zero_digits = halfway_zero.substr(0, halfway_zero.find('e'));
    struct Case {
        const char* name;
        std::string text;
    };
    // Many exponents cancel the zeros exactly. After "0." and 1048576 zeros a 1 stands at decimal
    // place 1048577, so e1048577 brings it back to 1. A hexadecimal zero counts four bits, hence
    // p-4194304 for the same number of zeros. In the tie cases a single 1 after a megabyte of
    // zeros must still tip the rounding upward.
    const Case cases[] = {
        {"a one and a megabyte of zeros", joined({"1", zeros})},
        {"the same scaled back to one", joined({"1", zeros, "e-1048576"})},
        {"the same with a point in the middle", joined({"1", zeros.substr(0, mega / 2), ".", zeros, "e-524288x"})},
        {"leading zeros after the point", joined({"0.", zeros, "1"})},
        {"leading zeros brought back by the exponent", joined({"0.", zeros, "1e1048577"})},
        {"leading zeros before the point", joined({zeros, "12.5"})},
        {"a megabyte of random digits", random_digits},
        {"random digits scaled down", joined({random_digits, "e-1048570"})},
        {"random digits after the point", joined({"0.", random_digits})},
        {"random digits with a negative sign and a stopper",
         joined({"-", random_digits.substr(0, 300), ".", random_digits, ",5"})},
        {"a tie with a megabyte of zeros after it rounds to even", joined({halfway_one, zeros})},
        {"a tie with a one a megabyte after it rounds up", joined({halfway_one, zeros, "1"})},
        {"a negative tie with a one far after it", joined({"-", halfway_one, zeros, "1e0"})},
        {"the tie below the smallest float, zeros after it", joined({halfway_zero_digits, zeros, "e-46"})},
        {"the tie below the smallest float, a one far after it", joined({halfway_zero_digits, zeros, "1e-46"})},
        {"just below the largest float's upper tie",
         joined({"3402823567797336616375393954581425684479", random_digits, "e-1"})},
        {"a hexadecimal one and a megabyte of zeros", joined({"0x1", zeros, "p-4194304"})},
        {"hexadecimal leading zeros after the point", joined({"0x0.", zeros, "8p4194305"})},
        {"a hexadecimal tie with a one far after it", joined({"0x1.000001", zeros, "1p0"})},
        {"a hexadecimal tie with zeros after it", joined({"0x1.000001", zeros, "p0"})},
        {"a huge exponent", "1e99999999999999999999"},
        {"a huge negative exponent", "1e-99999999999999999999"},
        {"a huge exponent of zero", "0e99999999999999999999"},
        {"a huge exponent against leading zeros", joined({"0.", zeros, "1e99999999999999999999"})},
        {"a megabyte-long exponent", joined({"1e", zeros, "1"})},
        {"a huge hexadecimal exponent", "0x1p-99999999999999999999"},
    };
    for (const Case& c : cases) {
        // The trace adds the case's name to a failure, since a megabyte of text would not identify
        // it.
        SCOPED_TRACE(c.name);
        expect_same_real(c.text);
    }
}

TEST(ScanReal, RoundsToSinglePrecision)
{
    struct Case {
        const char* text;
        float value;
    };
    // 16777217 and 16777219 are both halfway between two floats and go to the even neighbour, one
    // down and one up. Overflow and underflow still count as successful reads, storing infinity
    // and 0.
    for (auto [text, value] : {Case{"16777217", 16777216.0F}, Case{"16777219", 16777220.0F}, Case{"0.1", 0.1F},
                               Case{"1e39", INFINITY}, Case{"-1e39", -INFINITY}, Case{"1e-50", 0.0F}}) {
        StringSource source{text};
        float read = 7;
        EXPECT_TRUE(console::scan_real(source, read)) << text;
        EXPECT_EQ(bits(read), bits(value)) << text;
    }
}

} // namespace
