// The conversion of the temperature table, in single precision.
#pragma once

namespace numeric {

// Degrees Celsius for degrees Fahrenheit: subtract 32, multiply by 5, then
// divide by 9, each step a float operation. For the whole degrees of the
// table only the division rounds; forming 5/9 first, or dividing before
// multiplying, would round differently.
constexpr float celsius_of(float fahrenheit)
{
    return ((fahrenheit - 32.0f) * 5.0f) / 9.0f;
}

} // namespace numeric
