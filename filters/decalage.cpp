// decalage: moves every lower-case letter of its input ten places along the
// alphabet, cyclically (a becomes k, q becomes a), by an arithmetic that
// every other byte goes through as well: one byte out for each byte in.
#include "console/console.hpp"
#include "filters/blocks.hpp"
#include "filters/input_blocks.hpp"

#include <algorithm>

int main()
{
    console::Streams io;
    filters::InputBlocks input(io.in);

    // Each block is shifted straight into the output's buffer, and counted
    // there only if the file was not cut short under it meanwhile.
    for (auto block = input.block(); !block.empty(); block = input.block()) {
        auto room = io.out.room();
        std::size_t size = std::min(block.size(), room.size());
        filters::shift_block(block.first(size), room.data());
        if (input.take(size))
            io.out.advance(size);
    }
    return io.finish();
}
