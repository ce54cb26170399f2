// The reading conversions "%i" and "%f", over any source of bytes that can
// show its next byte (peek, -1 at end of input) and take it (take).
//
// Both follow the platform's scanf in the C locale character for character:
// they consume exactly the bytes scanf consumes, including on a failed
// read, so that the next read starts where scanf's would. The point is the
// only decimal separator, whatever locale the program may have set. One
// difference is deliberate: an integer typed beyond the 32-bit range keeps
// its low 32 bits, where scanf first clamps values beyond the 64-bit range.
#pragma once

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace console {

template <class S>
concept ByteSource = requires(S& source, int& next)
{
    next = source.peek();
    source.take();
};

// "%i": white space, an optional sign, then hexadecimal after 0x or 0X,
// octal after a leading 0, decimal otherwise. Reading stops before the first
// byte that cannot continue the number. On success the value, wrapped to 32
// bits, is stored; on failure target is left as it was.
template <ByteSource S>
bool scan_integer(S& in, std::int32_t& target);

// "%f": white space, then a decimal real with optional sign, fraction and
// exponent, a hexadecimal real after 0x, or inf, infinity and nan in any
// case; converted to the nearest single-precision value, as strtof rounds
// it. Like scanf, the bytes are taken as long as they can still belong to a
// real ("1e+" is taken whole and reads 1), and a failed read keeps what it
// took. Memory stays bounded whatever the length of the number.
template <ByteSource S>
bool scan_real(S& in, float& target);

// End of the public face; the details follow.

namespace detail {

constexpr bool is_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

constexpr int to_lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// The value of c as a digit, or 99 when it is none.
constexpr unsigned digit_value(int c)
{
    if (is_digit(c))
        return static_cast<unsigned>(c - '0');
    if (to_lower(c) >= 'a' && to_lower(c) <= 'f')
        return static_cast<unsigned>(to_lower(c) - 'a' + 10);
    return 99;
}

template <ByteSource S>
int skip_space(S& in)
{
    while (is_space(in.peek()))
        in.take();
    return in.peek();
}

// A real's digits reduced to a short text of the same correctly rounded
// single-precision value: its first significant digits, one more digit 1
// when any digit dropped after them is not zero, and an exponent that
// counts the positions of the point and of the dropped digits.
//
// Why the kept digits are enough: the value is rounded by its place among
// the floats and the midpoints between neighbours, and each of those has a
// finite decimal expansion. The longest is that of an odd multiple of
// 2^-150, below 2^25 times it, (2^25 - 1) * 5^150 / 10^150: 113 significant
// digits. Cut after 128 digits, the number and its cut lie between the same
// two multiples of the 128th digit's unit, and no float or midpoint lies
// strictly between those two: a non-zero tail only has to be seen as
// "slightly more", which the digit 1 after the cut says. A hexadecimal
// real's floats and midpoints have at most 25 significant bits, within 8
// hexadecimal digits: 16 are kept.
class RealDigits {
public:
    static constexpr std::size_t decimal_kept = 128;
    static constexpr std::size_t hexadecimal_kept = 16;

    explicit RealDigits(bool hexadecimal)
        : hexadecimal_(hexadecimal), kept_(hexadecimal ? hexadecimal_kept : decimal_kept)
    {
    }

    // A digit of the number, before the point or after it.
    void digit(unsigned value, bool after_point)
    {
        any_ = true;
        if (size_ == 0 && value == 0) {
            if (after_point)
                --shift_; // a leading zero only moves the point
        } else if (size_ < kept_) {
            digits_[size_++] = digit_char(value);
            if (after_point)
                --shift_;
        } else {
            sticky_ = sticky_ || value != 0;
            if (!after_point)
                ++shift_;
        }
    }

    // A digit of the exponent. Beyond 10^17 the value no longer grows: the
    // real is then out of every float's reach already, whatever the shift
    // (which never exceeds the number of bytes read).
    void exponent_digit(unsigned value)
    {
        if (exponent_ < exponent_limit)
            exponent_ = exponent_ * 10 + value;
    }

    void negative_exponent() { exponent_negative_ = true; }

    // Whether any digit came before the exponent.
    bool any() const { return any_; }

    // The value as strtof reads it: negative when the sign was '-'.
    float value(bool negative) const
    {
        // A sign, "0x", the digits, the digit 1, "p" or "e", a sign and ten digits.
        char text[decimal_kept + 20];
        char* to = text;
        if (negative)
            *to++ = '-';
        if (hexadecimal_) {
            *to++ = '0';
            *to++ = 'x';
        }
        if (size_ == 0) {
            *to++ = '0';
        } else {
            for (std::size_t i = 0; i < size_; ++i)
                *to++ = digits_[i];
            std::int64_t shift = shift_;
            if (sticky_) {
                *to++ = '1';
                --shift;
            }
            // Each hexadecimal digit is four binary places.
            std::int64_t exponent = (hexadecimal_ ? 4 * shift : shift) + (exponent_negative_ ? -exponent_ : exponent_);
            *to++ = hexadecimal_ ? 'p' : 'e';
            to = std::to_chars(to, std::end(text) - 1, std::clamp(exponent, -exponent_clamp, exponent_clamp)).ptr;
        }
        *to = '\0';
        return std::strtof(text, nullptr);
    }

private:
    static constexpr std::int64_t exponent_limit = 100'000'000'000'000'000;
    // Far beyond any float, with a few hundred digits: the clamped value
    // rounds as the exact one does, to zero or to infinity.
    static constexpr std::int64_t exponent_clamp = 999'999'999;

    static constexpr char digit_char(unsigned value)
    {
        return static_cast<char>(value < 10 ? '0' + value : 'a' + (value - 10));
    }

    bool hexadecimal_;
    std::size_t kept_;
    bool any_ = false;
    char digits_[decimal_kept] = {};
    std::size_t size_ = 0;
    bool sticky_ = false;
    std::int64_t shift_ = 0; // the power of the base that the kept digits are scaled by
    std::int64_t exponent_ = 0;
    bool exponent_negative_ = false;
};

} // namespace detail

template <ByteSource S>
bool scan_integer(S& in, std::int32_t& target)
{
    int c = detail::skip_space(in);
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        in.take();
        c = in.peek();
    }
    unsigned base = 10;
    bool any_digit = false;
    if (c == '0') {
        any_digit = true;
        base = 8;
        in.take();
        c = in.peek();
        if (c == 'x' || c == 'X') {
            // "0x" counts as the number 0 even when no hexadecimal digit follows.
            base = 16;
            in.take();
            c = in.peek();
        }
    }
    std::uint32_t value = 0;
    for (unsigned digit; (digit = detail::digit_value(c)) < base; c = in.peek()) {
        value = value * base + digit;
        any_digit = true;
        in.take();
    }
    if (!any_digit)
        return false;
    target = static_cast<std::int32_t>(negative ? 0U - value : value);
    return true;
}

template <ByteSource S>
bool scan_real(S& in, float& target)
{
    int c = detail::skip_space(in);
    if (c < 0)
        return false;
    int last = -1; // the byte taken last
    auto take = [&] {
        last = c;
        in.take();
        c = in.peek();
    };

    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        take();
        if (c < 0)
            return false;
    }

    if (detail::to_lower(c) == 'n' || detail::to_lower(c) == 'i') {
        // Takes the letters of word one by one; false at the first
        // mismatch, which is taken too.
        auto expect = [&](const char* word) {
            for (; *word != '\0'; ++word) {
                bool match = detail::to_lower(c) == *word;
                if (c >= 0)
                    take();
                if (!match)
                    return false;
            }
            return true;
        };
        if (detail::to_lower(c) == 'n') {
            if (!expect("nan"))
                return false;
            target = std::strtof(negative ? "-nan" : "nan", nullptr);
            return true;
        }
        if (!expect("inf"))
            return false;
        if (detail::to_lower(c) == 'i' && !expect("inity"))
            return false;
        target = std::strtof(negative ? "-inf" : "inf", nullptr);
        return true;
    }

    bool hexadecimal = false;
    bool got_digit = false, got_dot = false, got_exponent = false;
    bool taken_after_prefix = false;
    char exponent = 'e';
    if (c == '0') {
        take();
        if (detail::to_lower(c) == 'x') {
            take();
            hexadecimal = true;
            exponent = 'p';
        } else {
            got_digit = true;
            taken_after_prefix = true;
        }
    }
    detail::RealDigits digits(hexadecimal);
    if (got_digit)
        digits.digit(0, false);
    for (;;) {
        bool digit = detail::is_digit(c) || (hexadecimal && !got_exponent && detail::digit_value(c) < 16);
        bool exponent_mark = got_digit && !got_exponent && detail::to_lower(c) == exponent;
        bool exponent_sign = got_exponent && detail::to_lower(last) == exponent && (c == '-' || c == '+');
        bool point = !got_dot && c == '.';
        if (!digit && !exponent_mark && !exponent_sign && !point)
            break;
        if (digit && got_exponent)
            digits.exponent_digit(detail::digit_value(c));
        else if (digit)
            digits.digit(detail::digit_value(c), got_dot);
        if (exponent_sign && c == '-')
            digits.negative_exponent();
        got_digit = got_digit || digit;
        got_exponent = got_exponent || exponent_mark;
        got_dot = got_dot || point || exponent_mark;
        taken_after_prefix = true;
        take();
    }
    if (!taken_after_prefix)
        return false;
    // A decimal real needs a digit before its exponent; a hexadecimal one
    // without any reads as its "0", as strtof reads "0x.".
    if (!hexadecimal && !digits.any())
        return false;
    target = digits.value(negative);
    return true;
}

} // namespace console
