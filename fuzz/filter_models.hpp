// What each filter writes for a text, worked out one byte at a time in the
// plainest way, independently of the programs' block processing.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace models {

inline std::string statistiques(std::span<const unsigned char> text)
{
    std::uint64_t characters = 0, capitals = 0, digits = 0, lines = 0, longest = 0, current = 0;
    for (unsigned char byte : text) {
        // Bytes from 128 up turn negative (255 gives -1), so they count as neither capitals nor
        // digits.
        int value = byte < 128 ? byte : byte - 256;
        ++characters;
        ++current;
        capitals += value > 64 && value <= 90;
        digits += value > 47 && value <= 57;
        if (value == 10) {
            ++lines;
            // current already includes the new line: "ab\n" reaches 3 and stores 2. A line that
            // ties the longest passes the test but stores the same value.
            if (current > longest)
                longest = current - 1;
            current = 0;
        }
    }
    if (current > longest)
        longest = current;
    // A last line without a new line still counts; an empty text has no lines.
    if (current > 0)
        ++lines;
    return "nb_char : " + std::to_string(characters) + "\nnb_maj : " + std::to_string(capitals) +
           "\nnb_chiffre : " + std::to_string(digits) + "\nnb_ligne : " + std::to_string(lines) +
           "\nligne_long : " + std::to_string(longest) + "\n";
}

inline std::string copie(std::span<const unsigned char> text)
{
    // The size follows with no separator: "abc" gives "abc3".
    return std::string(text.begin(), text.end()) + std::to_string(text.size());
}

inline std::string decalage(std::span<const unsigned char> text)
{
    std::string out;
    for (unsigned char byte : text) {
        int value = byte < 128 ? byte : byte - 256;
        // The remainder keeps the sign of value - 87, so results run from 72 to 122: 'a' gives 10
        // and 'k', a new line gives -25 and 'H'.
        out += static_cast<char>((value - 87) % 26 + 97);
    }
    return out;
}

inline std::string jusqua_b(std::span<const unsigned char> text)
{
    std::string out;
    for (unsigned char byte : text) {
        // Appended before the test, so the b itself is written.
        out += static_cast<char>(byte);
        if (byte == 'b')
            break;
    }
    return out;
}

} // namespace models
