// statistiques' counting over blocks, on each instruction set the machine
// has, against counting one byte at a time: the same five counts at the end
// of the text, whatever the text and wherever the blocks end.
#include "cuts.hpp"
#include "filters/blocks.hpp"

#include <cstdlib>

using Chunks = std::size_t (*)(filters::TextCounts&, const unsigned char*, std::size_t);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CutText cut = cut_text(data, size);
    filters::TextCounts expected;
    for (unsigned char byte : cut.text)
        filters::count_byte(expected, byte);
    filters::count_end(expected);

    std::vector<Chunks> paths = {nullptr};
#if defined(FILTERS_X86_VECTORS)
    paths.push_back(filters::fast::count_chunks_sse2);
    if (filters::has_lzcnt())
        paths.push_back(filters::fast::count_chunks_sse2_lzcnt);
    if (filters::has_avx2())
        paths.push_back(filters::fast::count_chunks_avx2);
#endif
#if defined(FILTERS_NEON_VECTORS)
    paths.push_back(filters::fast::count_chunks_neon);
#endif
#if defined(FILTERS_WASM_VECTORS)
    paths.push_back(filters::fast::count_chunks_wasm);
#endif
    for (Chunks chunks : paths) {
        filters::TextCounts counts;
        for (std::span<const unsigned char> block : cut.blocks) {
            if (chunks == nullptr) {
                filters::count_block(counts, block);
                continue;
            }
            std::size_t done = chunks(counts, block.data(), block.size());
            for (unsigned char byte : block.subspan(done))
                filters::count_byte(counts, byte);
        }
        // Within a text the fast paths may take a line's length early (the
        // longest line is then only a lower bound); at its end all agree.
        filters::count_end(counts);
        if (counts != expected)
            std::abort();
    }
    return 0;
}
