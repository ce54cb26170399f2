// The filters' work on whole blocks, as their programs call it: each block
// function gives the same result as its byte rule (text_counts.hpp,
// letter_shift.hpp) applied to every byte in order, with the best vector
// path of its kernels (text_counts_kernels.hpp, letter_shift_kernels.hpp)
// for the whole vectors, then the rule itself for the few bytes left at the
// end. The rules come first and know nothing of the kernels; the kernels
// follow the rules; this header brings the two together.
//
// Each is kept out of line, one call per block: a WebAssembly engine that
// enters a program's main only once would otherwise run the whole loop in
// the code it compiled first, never in its optimised code.
#pragma once

#include "filters/letter_shift.hpp"
#include "filters/letter_shift_kernels.hpp"
#include "filters/text_counts.hpp"
#include "filters/text_counts_kernels.hpp"

#include <cstddef>
#include <span>

namespace filters {

// Adds a block to the counts, as count_byte() on each of its bytes would.
[[gnu::noinline]] inline void count_block(TextCounts& counts, std::span<const unsigned char> block)
{
    for (unsigned char byte : block.subspan(fast::count_chunks(counts, block.data(), block.size())))
        count_byte(counts, byte);
}

// Writes the shift of each byte of in to out, which has room for them all.
[[gnu::noinline]] inline void shift_block(std::span<const unsigned char> in, unsigned char* out)
{
    for (std::size_t done = fast::shift_vectors(in.data(), out, in.size()); done < in.size(); ++done)
        out[done] = shift_byte(in[done]);
}

} // namespace filters
