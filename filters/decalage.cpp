// decalage: moves every lower-case letter of its input ten places along the
// alphabet, cyclically (a becomes k, q becomes a), by an arithmetic that
// every other byte goes through as well: one byte out for each byte in.
#include "console/console.hpp"
#include "filters/blocks.hpp"

#include <algorithm>

int main()
{
    console::Streams io;

    // Each block is shifted straight into the output's buffer.
    for (auto block = io.in.block(); !block.empty(); block = io.in.block()) {
        auto room = io.out.room();
        std::size_t size = std::min(block.size(), room.size());
        filters::shift_block(block.first(size), room.data());
        io.out.advance(size);
        io.in.consume(size);
    }
    return io.finish();
}
