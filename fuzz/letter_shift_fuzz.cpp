// decalage's shift over blocks, on each instruction set the machine has,
// against the shift of one byte at a time, wherever the blocks end.
#include "cuts.hpp"
#include "filters/blocks.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CutText cut = cut_text(data, size);
    std::vector<unsigned char> expected;
    for (unsigned char byte : cut.text)
        expected.push_back(filters::shift_byte(byte));

    using Vectors = std::size_t (*)(const unsigned char*, unsigned char*, std::size_t);
    // The null entry stands for filters::shift_block, which is thus checked on every machine.
    std::vector<Vectors> paths = {nullptr};
#if defined(FILTERS_X86_VECTORS)
    paths.push_back(filters::fast::shift_sse2);
    // Asked at run time, since a build with this path may run on a processor without AVX2.
    if (filters::has_avx2())
        paths.push_back(filters::fast::shift_avx2);
#endif
#if defined(FILTERS_WASM_VECTORS)
    paths.push_back(filters::fast::shift_wasm);
#endif
    for (Vectors vectors : paths) {
        std::vector<unsigned char> out(cut.text.size());
        // Where the current block starts in out; blocks follow one another without gaps, so out
        // lines up with expected.
        std::size_t at = 0;
        for (std::span<const unsigned char> block : cut.blocks) {
            std::size_t done = 0;
            if (vectors == nullptr)
                filters::shift_block(block, out.data() + at);
            else
                done = vectors(block.data(), out.data() + at, block.size());
            // A vector path returns how many bytes it shifted, and the rest go one at a time.
            // After shift_block the loop starts at block.size() and does nothing.
            for (std::size_t i = vectors == nullptr ? block.size() : done; i < block.size(); ++i)
                out[at + i] = filters::shift_byte(block[i]);
            at += block.size();
        }
        if (out != expected)
            std::abort();
    }
    return 0;
}
