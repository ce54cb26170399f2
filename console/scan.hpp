// The reading conversions "%i" and "%f", over any source of bytes that can
// show its next byte (peek, -1 at end of input) and take it (take).
//
// Both follow the platform's scanf character for character: they consume
// exactly the bytes scanf consumes, including on a failed read, so that the
// next read starts where scanf's would. One difference is deliberate: an
// integer typed beyond the 32-bit range keeps its low 32 bits, where scanf
// first clamps values beyond the 64-bit range.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace console {

template <class S>
concept ByteSource = requires(S& source, int& next)
{
    next = source.peek();
    source.take();
};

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

} // namespace detail

// "%i": white space, an optional sign, then hexadecimal after 0x or 0X,
// octal after a leading 0, decimal otherwise. Reading stops before the first
// byte that cannot continue the number. On success the value, wrapped to 32
// bits, is stored; on failure target is left as it was.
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

// "%f": white space, then a decimal real with optional sign, fraction and
// exponent, a hexadecimal real after 0x, or inf, infinity and nan in any
// case; converted to the nearest single-precision value. The point is the
// only decimal separator. Like scanf, the bytes are taken as long as they
// can still belong to a real ("1e+" is taken whole and reads 1), and a
// failed read keeps what it took.
template <ByteSource S>
bool scan_real(S& in, float& target)
{
    std::string text;
    int c = detail::skip_space(in);
    if (c < 0)
        return false;
    auto keep = [&] {
        text.push_back(static_cast<char>(c));
        in.take();
        c = in.peek();
    };
    // Takes the letters of word one by one; false at the first mismatch,
    // which is taken too.
    auto expect = [&](std::string_view word) {
        for (char letter : word) {
            bool match = detail::to_lower(c) == letter;
            if (c >= 0)
                keep();
            if (!match)
                return false;
        }
        return true;
    };

    bool got_sign = false;
    if (c == '-' || c == '+') {
        got_sign = true;
        keep();
        if (c < 0)
            return false;
    }

    if (detail::to_lower(c) == 'n') {
        if (!expect("nan"))
            return false;
    } else if (detail::to_lower(c) == 'i') {
        if (!expect("inf"))
            return false;
        if (detail::to_lower(c) == 'i' && !expect("inity"))
            return false;
    } else {
        bool hexadecimal = false;
        bool got_digit = false, got_dot = false, got_exponent = false;
        char exponent = 'e';
        if (c == '0') {
            keep();
            if (detail::to_lower(c) == 'x') {
                keep();
                hexadecimal = true;
                exponent = 'p';
            } else {
                got_digit = true;
            }
        }
        for (;;) {
            bool digit = detail::is_digit(c) || (hexadecimal && !got_exponent && detail::digit_value(c) < 16);
            bool exponent_mark = got_digit && !got_exponent && detail::to_lower(c) == exponent;
            bool exponent_sign = got_exponent && detail::to_lower(text.back()) == exponent && (c == '-' || c == '+');
            bool point = !got_dot && c == '.';
            if (!digit && !exponent_mark && !exponent_sign && !point)
                break;
            got_digit = got_digit || digit;
            got_exponent = got_exponent || exponent_mark;
            got_dot = got_dot || point || exponent_mark;
            keep();
        }
        std::size_t prefix = (got_sign ? 1 : 0) + (hexadecimal ? 2 : 0);
        if (text.size() == prefix)
            return false;
    }

    char* end = nullptr;
    float value = std::strtof(text.c_str(), &end);
    if (end == text.c_str())
        return false;
    target = value;
    return true;
}

} // namespace console
