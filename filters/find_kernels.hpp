// find_byte(): where a byte first appears in a block, as memchr finds it.
// The native builds use their C library's memchr, which has vector paths of
// its own; the WebAssembly build's C library finds a byte one word at a
// time, so there a vector path of WebAssembly's 128-bit SIMD finds it.
// Kept out of line, as the other block functions are (blocks.hpp says why).
#pragma once

#include "filters/processor.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace filters::fast {

#if defined(FILTERS_WASM_VECTORS)

// Where the first byte equal to wanted lies in the whole vectors at the start
// of bytes, or how many bytes those vectors hold when none is.
inline std::size_t find_wasm(const unsigned char* bytes, unsigned char wanted, std::size_t size)
{
    const v128_t pattern = wasm_i8x16_splat(static_cast<char>(wanted));
    std::size_t done = 0;
    for (; size - done >= 16; done += 16) {
        std::uint32_t found = wasm_i8x16_bitmask(wasm_i8x16_eq(wasm_v128_load(bytes + done), pattern));
        if (found != 0)
            return done + static_cast<std::size_t>(std::countr_zero(found));
    }
    return done;
}

#endif

} // namespace filters::fast

namespace filters {

// The first byte of bytes[0, size) equal to wanted, or nullptr.
[[gnu::noinline]] inline const void* find_byte(const unsigned char* bytes, unsigned char wanted, std::size_t size)
{
#if defined(FILTERS_WASM_VECTORS)
    for (std::size_t at = fast::find_wasm(bytes, wanted, size); at < size; ++at) {
        if (bytes[at] == wanted)
            return bytes + at;
    }
    return nullptr;
#else
    return std::memchr(bytes, wanted, size);
#endif
}

} // namespace filters
