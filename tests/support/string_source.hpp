// A byte source over a string, for running the reading conversions on
// given bytes without a descriptor.
#pragma once

#include <cstddef>
#include <string_view>

struct StringSource {
    std::string_view text;
    std::size_t taken = 0;

    int peek() const { return taken < text.size() ? static_cast<unsigned char>(text[taken]) : -1; }
    void take() { ++taken; }
};
