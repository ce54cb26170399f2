// The letter shift: every byte, read with its signed value v, becomes
// ((v - 87) % 26) + 97, the remainder taking the sign of v - 87. Lower-case
// letters thus move ten places along the alphabet, and every byte lands
// between 72 (H) and 122 (z).
//
// shift_byte() is the definition. shift_block() gives the same bytes for a
// whole block, 32 or 16 bytes at a time with vector instructions (AVX2
// where the processor has it, else SSE2; see letter_shift_kernels.hpp),
// then byte by byte for the few bytes left at its end. Elsewhere its plain
// loop is all there is, and g++ vectorises it by itself where it can: on
// aarch64 at -O3 it shifts 16 bytes at a time with NEON (its division by 26
// becomes a multiply-high).
#pragma once

#include "console/integer.hpp"

#include <cstddef>
#include <span>

namespace filters {

inline unsigned char shift_byte(unsigned char byte)
{
    return static_cast<unsigned char>(console::truncating_remainder(console::signed_value(byte) - 87, 26) + 97);
}

namespace fast {

// Shifts the whole vectors at the start of in into out with the best vector
// path this processor has, and returns how many bytes that was: 0 where no
// vector path is compiled.
inline std::size_t shift_vectors(std::span<const unsigned char> in, unsigned char* out);

} // namespace fast

// Writes the shift of each byte of in to out, which has room for them all.
inline void shift_block(std::span<const unsigned char> in, unsigned char* out)
{
    for (std::size_t done = fast::shift_vectors(in, out); done < in.size(); ++done)
        out[done] = shift_byte(in[done]);
}

} // namespace filters

// The vector paths, after the rule they follow.
#include "filters/letter_shift_kernels.hpp"
