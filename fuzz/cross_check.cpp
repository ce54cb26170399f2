// Runs a fuzz target on generated inputs, for the builds that have no
// fuzzer (g++, libc++, the cross builds, and the WebAssembly build under
// Node.js): the target's own checks, each of which aborts on a difference,
// over texts cut into blocks at random places. The texts mix runs of new
// lines, of capitals, of digits and of any byte, lines shorter and longer
// than a vector, and a few longer than the groups of chunks that the
// kernels sum at a time. One text in four holds ASCII bytes only (but for
// one byte in a thousand), which a kernel may take a shorter way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main()
{
    std::mt19937 random(20240601);
    const unsigned char kinds[] = {'\n', 'A', 'Z', '@', '[', '0', '9', '/', ':', 'a', 'z', 'b'};
    std::vector<std::uint8_t> input;
    const int rounds = 3000;
    for (int round = 0; round < rounds; ++round) {
        std::size_t size = round % 100 == 0 ? 40000 + random() % 30000 : random() % 3000;
        input.assign(size, 0);
        // A new line every `line` bytes on average, from every byte to none.
        unsigned line = 1 + random() % (round % 3 == 0 ? 4 : 300);
        bool ascii = round % 4 == 1;
        for (std::uint8_t& byte : input) {
            unsigned pick = static_cast<unsigned>(random());
            if (pick % line == 0)
                byte = '\n';
            else if (pick % 3 == 0)
                byte = kinds[(pick >> 8) % sizeof kinds];
            else
                byte = static_cast<std::uint8_t>(pick >> 16);
            if (ascii && pick % 1000 != 0)
                byte &= 0x7F;
        }
        // The first byte says how many cuts follow (fuzz/cuts.hpp).
        if (!input.empty())
            input[0] = static_cast<std::uint8_t>(random() % 16);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%d inputs, each as the byte rule gives it\n", rounds);
    return 0;
}
