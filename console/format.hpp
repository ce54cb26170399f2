// The print conversions: integers as "%i" and "%6i" write them, reals as
// "%f" and "%8.2f" write them. Each formatter fills a caller's buffer and
// returns the end of what it wrote; none depends on the locale.
#pragma once

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace console {

// Integers that print as numbers. Character types are bytes, not numbers,
// and bool is neither, so both are kept out.
template <class T>
concept Number = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                 !std::same_as<T, signed char> && !std::same_as<T, unsigned char> && !std::same_as<T, char8_t> &&
                 !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

// Room for any integer of up to 64 bits, with its sign.
inline constexpr std::size_t integer_room = 21;

// Writes value in decimal, with a minus sign when negative: "%i" and "%d".
// The caller gives at least integer_room bytes.
template <Number T>
char* format_integer(char* out, T value)
{
    return std::to_chars(out, out + integer_room, value).ptr;
}

// Room for any single-precision value printed with up to max_decimals
// digits after the point: 39 integer digits for 3.4e38, the sign, the point
// and the decimals.
inline constexpr int max_decimals = 20;
inline constexpr std::size_t real_room = 1 + 39 + 1 + max_decimals;

namespace detail {

// A single-precision value is m * 2^e, with m below 2^24 and e from -149 to
// 104: an integer m * 2^e when e >= 0, and m * 5^-e / 10^-e when e < 0.
// Either way its exact decimal digits are those of an integer of at most
// 112 digits, computed here in limbs of nine decimal digits.
inline constexpr std::size_t most_exact_digits = 112;

// Writes the decimal digits of m * 2^e (e >= 0) or of m * 5^-e (e < 0),
// most significant first, without leading zeros ("0" for 0), and returns
// how many it wrote.
inline std::size_t exact_digits(std::uint32_t m, int e, char* digits)
{
    constexpr std::uint32_t limb = 1000000000;
    std::uint32_t limbs[(most_exact_digits + 8) / 9] = {m}; // m < 2^24 fits one limb
    std::size_t used = 1;
    auto multiply = [&](std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < used; ++i) {
            std::uint64_t product = std::uint64_t{limbs[i]} * factor + carry;
            limbs[i] = static_cast<std::uint32_t>(product % limb);
            carry = product / limb;
        }
        if (carry != 0)
            limbs[used++] = static_cast<std::uint32_t>(carry);
    };
    // By 2^28 or 5^12 at a time, the largest powers below one limb.
    std::uint32_t base = e >= 0 ? 2 : 5;
    int steps = e >= 0 ? 28 : 12;
    int left = e >= 0 ? e : -e;
    for (; left >= steps; left -= steps)
        multiply(e >= 0 ? std::uint32_t{1} << 28 : 244140625);
    std::uint32_t factor = 1;
    for (; left > 0; --left)
        factor *= base;
    multiply(factor);

    char* end = std::to_chars(digits, digits + 9, limbs[used - 1]).ptr;
    for (std::size_t i = used - 1; i-- > 0;) {
        for (int place = 8; place >= 0; --place, limbs[i] /= 10)
            end[place] = static_cast<char>('0' + limbs[i] % 10);
        end += 9;
    }
    return static_cast<std::size_t>(end - digits);
}

} // namespace detail

// Writes value with the given number of digits after the point, rounded as
// printf rounds the value widened to double: from its exact decimal
// digits, ties to even ("%.Nf"). Infinities and NaN print as "inf", "-inf",
// "nan" and "-nan", with the sign of the value's sign bit, as POSIX printf
// writes them. Everything is written here, so that the bytes are the same
// with every standard library. The caller gives real_room bytes.
inline char* format_fixed(char* out, float value, int decimals)
{
    if (std::signbit(value))
        *out++ = '-';
    if (!std::isfinite(value)) {
        std::string_view word = std::isnan(value) ? "nan" : "inf";
        return std::copy(word.begin(), word.end(), out);
    }
    auto bits = std::bit_cast<std::uint32_t>(value);
    auto field = static_cast<int>((bits >> 23) & 0xFF);
    std::uint32_t m = bits & 0x7FFFFF;
    int e = -149;
    if (field != 0) {
        m |= 0x800000;
        e = field - 150;
    }

    // The exact value in a row of zeros, its point at a fixed place: up to
    // 39 digits before it (3.4e38), with one more place in front for a
    // carry, and up to 149 after it (2^-149), which is also room for the
    // decimals asked for. text[point] is the first digit after the point.
    constexpr std::size_t point = 1 + 39;
    char text[point + 149];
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
    return {value, width, decimals < 0 ? 0 : (decimals > max_decimals ? max_decimals : decimals)};
}

Fixed fixed(double value, int width = 0, int decimals = 6) = delete;

} // namespace console
