// 32-bit integer arithmetic as the exercises define it: sums, differences
// and products wrap modulo 2^32, division truncates toward zero and the
// remainder takes the sign of the dividend. None of these functions has
// undefined behaviour, and none of them can trap.
#pragma once

#include <cstdint>
#include <limits>

namespace console {

// a + b, a - b, a * b and -a, wrapping modulo 2^32 like the machine does.
constexpr std::int32_t wrapping_add(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrapping_sub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrapping_mul(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrapping_neg(std::int32_t a)
{
    return static_cast<std::int32_t>(0U - static_cast<std::uint32_t>(a));
}

// a / b truncated toward zero. The two quotients that have no 32-bit value
// get one instead of a trap: a / 0 is 0, and -2^31 / -1 wraps to -2^31.
constexpr std::int32_t truncating_quotient(std::int32_t a, std::int32_t b)
{
    if (b == 0)
        return 0;
    if (b == -1)
        return wrapping_neg(a);
    return a / b;
}

// a - (a / b) * b with the quotient above: the sign of the dividend, a itself
// when b is 0, and 0 for -2^31 by -1.
constexpr std::int32_t truncating_remainder(std::int32_t a, std::int32_t b)
{
    return wrapping_sub(a, wrapping_mul(truncating_quotient(a, b), b));
}

// The value of a byte as a signed 8-bit number, from -128 to 127.
constexpr int signed_value(unsigned char byte)
{
    return static_cast<std::int8_t>(byte);
}

} // namespace console
