// jusqua_b's search for its b over blocks, on the path the build has,
// against a compare of one byte at a time, wherever the blocks end and
// whichever byte is looked for.
#include "cuts.hpp"
#include "filters/find_kernels.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CutText cut = cut_text(data, size);
    for (unsigned char wanted : {static_cast<unsigned char>('b'), size > 1 ? data[size - 1] : std::uint8_t{0}}) {
        for (std::span<const unsigned char> block : cut.blocks) {
            std::size_t expected = 0;
            while (expected < block.size() && block[expected] != wanted)
                ++expected;
            const void* found = filters::find_byte(block.data(), wanted, block.size());
            std::size_t actual =
                found == nullptr ? block.size()
                                 : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - block.data());
            if (actual != expected)
                std::abort();
        }
    }
    return 0;
}
