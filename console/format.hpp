// The print conversions: integers as "%i" and "%6i" write them, reals as
// "%f" and "%8.2f" write them. Each formatter fills a caller's buffer and
// returns the end of what it wrote; none depends on the locale.
//
// The integers go through std::to_chars. The reals are formatted here, from
// their exact decimal digits, and not by the standard library's to_chars or
// snprintf, for the size of the WebAssembly build's modules, which the page
// downloads: libc++'s to_chars for a real with a precision brings its tables
// along. Measured with wasm-opt -O2 after Asyncify, operations' module is
// 133 KB with it against 31 KB with this formatter (56 KB against 13 KB
// gzipped), sommes' and temperatures' 113 and 111 KB against 11 and 10 KB.
#pragma once

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

namespace console {

// Integers that print as numbers. Character types are bytes, not numbers,
// and bool is neither, so both are kept out.
template <class T>
concept Number = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                 !std::same_as<T, signed char> && !std::same_as<T, unsigned char> && !std::same_as<T, char8_t> &&
                 !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

// Room for any integer of up to 64 bits: a sign and the 20 digits of
// 2^64 - 1.
inline constexpr std::size_t integer_room = 1 + std::numeric_limits<std::uint64_t>::digits10 + 1;

// Writes value in decimal, with a minus sign when negative: "%i" and "%d".
// The caller gives at least integer_room bytes.
template <Number T>
char* format_integer(char* out, T value)
{
    static_assert(sizeof(T) <= sizeof(std::uint64_t), "integer_room holds integers of up to 64 bits");
    return std::to_chars(out, out + integer_room, value).ptr;
}

namespace detail {

// A finite single-precision value is m * 2^e, m below 2^24 (the stored
// fraction, with the leading one of a normal value) and e from
// lowest_exponent, that of the subnormals, to highest_exponent.
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == sizeof(std::uint32_t),
              "a float is an IEEE 754 single: a sign bit, 8 bits of exponent and 23 of fraction");
inline constexpr int fraction_bits = std::numeric_limits<float>::digits - 1;
inline constexpr std::uint32_t fraction_mask = (std::uint32_t{1} << fraction_bits) - 1;
inline constexpr std::uint32_t exponent_mask = 0xFF;
inline constexpr int exponent_bias = std::numeric_limits<float>::max_exponent - 1;
inline constexpr int lowest_exponent = std::numeric_limits<float>::min_exponent - std::numeric_limits<float>::digits;
inline constexpr int highest_exponent = std::numeric_limits<float>::max_exponent - std::numeric_limits<float>::digits;
inline constexpr std::uint32_t largest_mantissa = (std::uint32_t{1} << std::numeric_limits<float>::digits) - 1;
// The subnormals (exponent field 0) share the exponent of field 1; the
// field of all ones is that of the infinities and NaN, so the one below it
// is the largest finite one.
static_assert(1 - exponent_bias - fraction_bits == lowest_exponent);
static_assert(static_cast<int>(exponent_mask) - 1 - exponent_bias - fraction_bits == highest_exponent);
static_assert(exponent_mask == std::uint32_t{0xFFFFFFFF} >> (1 + fraction_bits));

// The digits of the value's integer part, up to 39 (FLT_MAX is 3.4e38), and
// of its fraction, up to 149: m * 2^e with e < 0 is m * 5^-e / 10^-e.
inline constexpr std::size_t most_integer_digits = std::size_t{std::numeric_limits<float>::max_exponent10} + 1;
inline constexpr auto most_fraction_digits = static_cast<std::size_t>(-lowest_exponent);

// base to the power exponent, for the constants below and the factors of
// exact_value().
constexpr std::uint64_t power(std::uint64_t base, int exponent)
{
    std::uint64_t result = 1;
    for (; exponent > 0; --exponent)
        result *= base;
    return result;
}

// The exact value as an integer: m * 2^e when e >= 0, m * 5^-e (the value
// times 10^-e) when e < 0, in limbs of nine decimal digits, least
// significant first. Its most digits are those of (2^24 - 1) * 5^149.
inline constexpr int limb_digits = 9;
inline constexpr std::uint32_t limb = 1000000000;
inline constexpr std::size_t most_exact_digits = 112;
inline constexpr std::size_t most_limbs = (most_exact_digits + limb_digits - 1) / limb_digits;
static_assert(power(10, limb_digits) == limb);
static_assert(largest_mantissa < limb, "m starts as one limb");
static_assert(std::uint64_t{limb} * limb <= std::numeric_limits<std::uint64_t>::max(),
              "a limb times a factor below one limb, plus a carry, fits 64 bits");

// The factors applied at once: the largest powers of 2 and of 5 below one
// limb, so that a product's carry out of the top limb is one limb more.
inline constexpr int twos_at_once = 29;
inline constexpr int fives_at_once = 12;
static_assert(power(2, twos_at_once) < limb && power(2, twos_at_once + 1) >= limb);
static_assert(power(5, fives_at_once) < limb && power(5, fives_at_once + 1) >= limb);

struct Exact {
    std::uint32_t limbs[most_limbs];
    std::size_t used;
};

constexpr Exact exact_value(std::uint32_t m, int e)
{
    Exact exact{{m}, 1};
    auto multiply = [&exact](std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < exact.used; ++i) {
            std::uint64_t product = std::uint64_t{exact.limbs[i]} * factor + carry;
            exact.limbs[i] = static_cast<std::uint32_t>(product % limb);
            carry = product / limb;
        }
        if (carry != 0)
            exact.limbs[exact.used++] = static_cast<std::uint32_t>(carry);
    };
    std::uint32_t base = e >= 0 ? 2 : 5;
    int at_once = e >= 0 ? twos_at_once : fives_at_once;
    int left = e >= 0 ? e : -e;
    for (; left >= at_once; left -= at_once)
        multiply(static_cast<std::uint32_t>(power(base, at_once)));
    multiply(static_cast<std::uint32_t>(power(base, left)));
    return exact;
}

// How many decimal digits a value other than 0 has.
constexpr std::size_t digit_count(const Exact& exact)
{
    std::size_t count = (exact.used - 1) * limb_digits;
    for (std::uint32_t top = exact.limbs[exact.used - 1]; top != 0; top /= 10)
        ++count;
    return count;
}

// The extremes, computed as every value is: the smallest exponent gives the
// most digits, and the largest finite value has most_integer_digits.
static_assert(digit_count(exact_value(largest_mantissa, lowest_exponent)) == most_exact_digits);
static_assert(digit_count(exact_value(largest_mantissa, highest_exponent)) == most_integer_digits);

// Writes the decimal digits of m * 2^e (e >= 0) or of m * 5^-e (e < 0),
// most significant first, without leading zeros ("0" for 0), and returns
// how many it wrote.
inline std::size_t exact_digits(std::uint32_t m, int e, char* digits)
{
    Exact exact = exact_value(m, e);
    char* end = std::to_chars(digits, digits + limb_digits, exact.limbs[exact.used - 1]).ptr;
    for (std::size_t i = exact.used - 1; i-- > 0;) {
        for (int place = limb_digits - 1; place >= 0; --place, exact.limbs[i] /= 10)
            end[place] = static_cast<char>('0' + exact.limbs[i] % 10);
        end += limb_digits;
    }
    return static_cast<std::size_t>(end - digits);
}

} // namespace detail

// The most digits printed after the point: "%f"'s six, the most that any
// program asks for (fixed() takes a larger count as six). A real takes at
// most real_room bytes: its sign, its integer digits (a carry of the
// rounding never adds one there, as a real of 39 integer digits has no
// fraction), the point and the decimals.
inline constexpr int most_decimals = 6;
inline constexpr std::size_t real_room = 1 + detail::most_integer_digits + 1 + most_decimals;
static_assert(most_decimals <= static_cast<int>(detail::most_fraction_digits));

// Writes value with the given number of digits after the point, rounded as
// printf rounds the value widened to double: from its exact decimal
// digits, ties to even ("%.Nf"). Infinities and NaN print as "inf", "-inf",
// "nan" and "-nan", with the sign of the value's sign bit, as POSIX printf
// writes them. Everything is written here, so that the bytes are the same
// with every standard library. decimals is at most most_decimals; the
// caller gives real_room bytes.
inline char* format_fixed(char* out, float value, int decimals)
{
    if (std::signbit(value))
        *out++ = '-';
    if (!std::isfinite(value)) {
        std::string_view word = std::isnan(value) ? "nan" : "inf";
        return std::copy(word.begin(), word.end(), out);
    }
    auto bits = std::bit_cast<std::uint32_t>(value);
    auto field = static_cast<int>((bits >> detail::fraction_bits) & detail::exponent_mask);
    std::uint32_t m = bits & detail::fraction_mask;
    int e = detail::lowest_exponent;
    if (field != 0) {
        m |= detail::fraction_mask + 1;
        e = field - detail::exponent_bias - detail::fraction_bits;
    }

    // The exact value in a row of zeros, its point at a fixed place: its
    // integer digits before it, with one more place in front for a carry,
    // and its fraction's digits after it, which is also room for the
    // decimals asked for. text[point] is the first digit after the point.
    constexpr std::size_t point = 1 + detail::most_integer_digits;
    char text[point + detail::most_fraction_digits];
    std::fill(std::begin(text), std::end(text), '0');
    char digits[detail::most_exact_digits];
    std::size_t count = detail::exact_digits(m, e, digits);
    std::size_t end = point + (e < 0 ? static_cast<std::size_t>(-e) : 0);
    std::copy(digits, digits + count, text + end - count);
    std::size_t first = std::min(end - count, point - 1);

    // Rounding at the last decimal kept: up when the rest is above half, or
    // exactly half and the last kept digit is odd.
    std::size_t cut = point + static_cast<std::size_t>(decimals);
    if (cut < end) {
        char next = text[cut];
        bool beyond = std::any_of(text + cut + 1, text + end, [](char digit) { return digit != '0'; });
        bool odd = (text[cut - 1] - '0') % 2 == 1;
        if (next > '5' || (next == '5' && (beyond || odd))) {
            std::size_t i = cut - 1;
            for (; text[i] == '9'; --i)
                text[i] = '0';
            ++text[i];
            first = std::min(first, i);
        }
    }
    out = std::copy(text + first, text + point, out);
    if (decimals > 0) {
        *out++ = '.';
        out = std::copy(text + point, text + cut, out);
    }
    return out;
}

// A value printed right-aligned in a field: spaces first, so that at least
// width columns are filled; a wider value is printed whole. right(n, 6) is
// "%6i"; right(text, 6) pads a text the same way.
template <class T>
struct Right {
    T value;
    int width;
};

template <Number T>
constexpr Right<T> right(T value, int width)
{
    return {value, width};
}

constexpr Right<std::string_view> right(std::string_view text, int width)
{
    return {text, width};
}

// A single-precision real printed in fixed notation: fixed(x) is "%f",
// fixed(x, 8, 2) is "%8.2f". The value is widened to double only to be
// printed; a double argument is refused, so that no computation drifts out
// of single precision unnoticed.
struct Fixed {
    float value;
    int width;
    int decimals;
};

constexpr Fixed fixed(float value, int width = 0, int decimals = 6)
{
    return {value, width, decimals < 0 ? 0 : (decimals > most_decimals ? most_decimals : decimals)};
}

Fixed fixed(double value, int width = 0, int decimals = 6) = delete;

} // namespace console
