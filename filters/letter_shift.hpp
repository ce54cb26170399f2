// The letter shift: every byte, read with its signed value v, becomes
// ((v - 87) % 26) + 97, the remainder taking the sign of v - 87. Lower-case
// letters thus move ten places along the alphabet, and every byte lands
// between 72 (H) and 122 (z).
//
// shift_byte() is the definition. The vector paths that shift whole vectors
// by the same rule are in letter_shift_kernels.hpp, and shift_block()
// (blocks.hpp) shifts a block with the best of them, then byte by byte for
// the few bytes left at its end.
#pragma once

#include "console/integer.hpp"

namespace filters {

constexpr unsigned char shift_byte(unsigned char byte)
{
    return static_cast<unsigned char>(console::truncating_remainder(console::signed_value(byte) - 87, 26) + 97);
}

} // namespace filters
