// Fuzzer-chosen bytes read as a text and the places where it is cut into
// blocks: the first byte gives the number of cuts (up to 15), each cut is
// then two bytes, and the rest is the text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct CutText {
    std::span<const unsigned char> text;
    std::vector<std::span<const unsigned char>> blocks;
};

inline CutText cut_text(const std::uint8_t* data, std::size_t size)
{
    CutText cut;
    if (size == 0)
        return cut;
    std::size_t cuts = data[0] % 16;
    std::size_t header = std::min(size, 1 + 2 * cuts);
    cut.text = std::span(data + header, size - header);
    std::vector<std::size_t> places = {0, cut.text.size()};
    for (std::size_t i = 1; i + 1 < header; i += 2) {
        std::size_t place = (std::size_t{data[i]} << 8 | data[i + 1]);
        places.push_back(cut.text.empty() ? 0 : place % (cut.text.size() + 1));
    }
    std::sort(places.begin(), places.end());
    for (std::size_t i = 0; i + 1 < places.size(); ++i)
        cut.blocks.push_back(cut.text.subspan(places[i], places[i + 1] - places[i]));
    return cut;
}
