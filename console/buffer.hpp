// The size of the input and of the output buffer, and the storage that holds
// them.
//
// 256 KiB: whole blocks for the filters, few system calls per gigabyte,
// and small enough to stay in the second-level cache.
#pragma once

#include <cstddef>

namespace console {

inline constexpr std::size_t buffer_size = std::size_t{256} * 1024;

// One buffer's bytes. The program's two buffers are of static storage
// (see console.hpp), never on the stack, which a C program may run with
// as small as 64 KiB.
struct alignas(64) Buffer {
    unsigned char bytes[buffer_size];
};

} // namespace console
