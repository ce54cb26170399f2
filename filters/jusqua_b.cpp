// jusqua_b: copies its input up to and including the first lower-case b,
// or the whole input when it holds none. Nothing after that b is taken: a
// seekable input is left just after it, for whoever reads it next.
#include "console/console.hpp"
#include "filters/find_kernels.hpp"

int main()
{
    console::Streams io;

    for (auto block = io.in.block(); !block.empty(); block = io.in.block()) {
        const void* b = filters::find_byte(block.data(), 'b', block.size());
        std::size_t size = b != nullptr
                               ? static_cast<std::size_t>(static_cast<const unsigned char*>(b) - block.data()) + 1
                               : block.size();
        io.write(block.first(size));
        io.in.consume(size);
        if (b != nullptr)
            break;
    }
    return io.finish(); // hands the bytes after the b back to a seekable input
}
