// What each filter writes for a text, worked out one byte at a time in the
// plainest way, apart from the programs' block processing. Shared by the
// filters' tests and fuzzers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace models {

// The five lines of statistiques for the given counts.
inline std::string report(std::uint64_t characters, std::uint64_t capitals, std::uint64_t digits, std::uint64_t lines,
                          std::uint64_t longest)
{
    return "nb_char : " + std::to_string(characters) + "\nnb_maj : " + std::to_string(capitals) +
           "\nnb_chiffre : " + std::to_string(digits) + "\nnb_ligne : " + std::to_string(lines) +
           "\nligne_long : " + std::to_string(longest) + "\n";
}

// The signed 8-bit value of a byte.
inline int value_of(char c)
{
    int byte = static_cast<unsigned char>(c);
    return byte < 128 ? byte : byte - 256;
}

inline std::string statistiques(std::string_view text)
{
    std::uint64_t characters = 0, capitals = 0, digits = 0, lines = 0, longest = 0, current = 0;
    for (char c : text) {
        int v = value_of(c);
        ++characters;
        ++current;
        if (v > 64 && v <= 90)
            ++capitals;
        if (v > 47 && v <= 57)
            ++digits;
        if (v == 10) {
            ++lines;
            if (current > longest)
                longest = current - 1;
            current = 0;
        }
    }
    if (current > longest)
        longest = current;
    if (current > 0)
        ++lines;
    return report(characters, capitals, digits, lines, longest);
}

inline std::string copie(std::string_view text)
{
    return std::string(text) + std::to_string(text.size());
}

// The formula, with C++'s remainder, which truncates as it must.
inline std::string decalage(std::string_view text)
{
    std::string out;
    for (char c : text)
        out += static_cast<char>((value_of(c) - 87) % 26 + 97);
    return out;
}

// The text up to and including its first b, or all of it.
inline std::string jusqua_b(std::string_view text)
{
    std::size_t b = text.find('b');
    return std::string(b == std::string_view::npos ? text : text.substr(0, b + 1));
}

} // namespace models
