// The size of the input and of the output buffer, and the storage that holds
// them.
//
// 256 KiB: whole blocks for the filters, few system calls per gigabyte,
// and small enough to stay in the second-level cache beside the data that
// passes through. Measured with the release build, one size in both
// buffers, a 1 GiB text in the page cache, means of 15 runs on this
// project's 15-core machine while it was shared (wall time, and the CPU
// time of the whole command, in ms):
//
//     buffer    statistiques to /dev/null    decalage into cat
//               wall        CPU              wall        CPU
//      32 KiB    339        209               750        556
//      64 KiB    231        185               703        525
//     128 KiB    220        172               618        462
//     256 KiB    217        168               658        509
//     512 KiB    248        183               640        499
//       1 MiB    288        183               717        554
//
// Into a pipe, which each stream enlarges to the buffer's size (pipe.hpp),
// 128 KiB to 512 KiB are alike; from a file, 256 KiB reads fastest.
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
