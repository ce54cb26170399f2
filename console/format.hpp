// The print conversions: integers as "%i" and "%6i" write them, reals as
// "%f" and "%8.2f" write them. Each formatter fills a caller's buffer and
// returns the end of what it wrote; none depends on the locale.
#pragma once

#include <algorithm>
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

// Room for any single-precision value widened to double and printed with up
// to max_decimals digits after the point: 39 integer digits for 3.4e38, the
// sign, the point and the decimals.
inline constexpr int max_decimals = 20;
inline constexpr std::size_t real_room = 1 + 39 + 1 + max_decimals;

// Writes value with the given number of digits after the point, rounded as
// printf rounds (exactly, ties to even): "%.Nf". Infinities and NaN print
// as "inf", "-inf", "nan" and "-nan", with the sign of the value's sign
// bit, as POSIX printf writes them; they are written here, since each
// standard library's to_chars spells them its own way, and only finite
// values go to to_chars. The caller gives real_room bytes.
inline char* format_fixed(char* out, double value, int decimals)
{
    if (std::isfinite(value))
        return std::to_chars(out, out + real_room, value, std::chars_format::fixed, decimals).ptr;
    std::string_view word = std::isnan(value) ? "nan" : "inf";
    if (std::signbit(value))
        *out++ = '-';
    return std::copy(word.begin(), word.end(), out);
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
