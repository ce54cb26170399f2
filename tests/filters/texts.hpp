// Generated texts for the filters' tests.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace texts {

// A text of the given size made of stretches of different kinds: words with
// capitals and digits on lines of 0 to 200 bytes, stretches of short lines
// only, long lines, runs of new lines, carriage returns, and bytes of every
// value. The same seed gives the same text.
inline std::string mixed(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    const char* words[] = {"le", "Texte", "bonjour", "ABC", "b", "B", "zz", "ligne", "Octet", "quinze", "\r", "\t"};
    std::string text;
    while (text.size() < size) {
        switch (below(6)) {
        case 0: // ordinary lines
        case 1:
            for (int line = 0; line < 50; ++line) {
                std::size_t length = below(201), start = text.size();
                while (text.size() - start < length) {
                    text += below(4) == 0 ? std::to_string(random() % 100000) : words[below(12)];
                    text += ' ';
                }
                text.resize(start + length);
                text += '\n';
            }
            break;
        case 2: // short lines only
            for (int line = 0; line < 200; ++line)
                text += std::string(below(61), static_cast<char>('a' + below(26))) + "\n";
            break;
        case 3: // a long line
            text += std::string(200 + below(3000), 'Q') + "\n";
            break;
        case 4: // a run of new lines, or one line a vector long
            text += below(2) == 0 ? std::string(below(200), '\n') : std::string(62 + below(4), 'x') + "\n";
            break;
        default: // any byte values
            for (unsigned n = below(300); n > 0; --n)
                text += static_cast<char>(random());
        }
    }
    text.resize(size);
    return text;
}

} // namespace texts
