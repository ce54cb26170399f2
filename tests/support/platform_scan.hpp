// The platform's own fscanf beside the library's readers, on the same
// bytes: what each stored and how many bytes each consumed. Shared by the
// differential tests and the fuzzers.
#pragma once

#include "console/scan.hpp"
#include "string_source.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

namespace scan_check {

struct Outcome {
    bool stored = false;
    std::int32_t integer = 0;
    float real = 0;
    std::size_t consumed = 0;
};

// The platform's reading of text with one conversion, and how far it got.
template <class T>
Outcome platform(const std::string& text, const char* conversion)
{
    Outcome outcome;
    if (text.empty())
        return outcome;
    FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    T value{};
    outcome.stored = std::fscanf(stream, conversion, &value) == 1;
    outcome.consumed = static_cast<std::size_t>(std::ftell(stream));
    std::fclose(stream);
    if constexpr (std::is_same_v<T, int>)
        outcome.integer = value;
    else
        outcome.real = value;
    return outcome;
}

inline Outcome ours_integer(const std::string& text)
{
    StringSource source{text};
    Outcome outcome;
    std::int32_t value = 0;
    outcome.stored = console::scan_integer(source, value);
    outcome.integer = value;
    outcome.consumed = source.taken;
    return outcome;
}

inline Outcome ours_real(const std::string& text)
{
    StringSource source{text};
    Outcome outcome;
    float value = 0;
    outcome.stored = console::scan_real(source, value);
    outcome.real = value;
    outcome.consumed = source.taken;
    return outcome;
}

inline std::string shown(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= 32 && c < 127)
            out += static_cast<char>(c);
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Whether the platform's reading of the number at the start of text stays
// within its 64-bit range; beyond it the platform clamps and we wrap.
inline bool within_platform_range(const std::string& text)
{
    errno = 0;
    std::strtol(text.c_str(), nullptr, 0);
    return errno != ERANGE;
}

inline std::uint32_t bits(float value)
{
    std::uint32_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

} // namespace scan_check
