// Runs a whole filter on a fuzzer-chosen text cut into fuzzer-chosen blocks
// and compares its output with the byte-at-a-time model of the same
// program. Standard input is a packet socket holding one packet per block,
// so that each read(2) of the program ends exactly where a block ends, as
// reads from a pipe fed in small pieces would. The program's main is
// renamed exercise_main at build time; FILTER names its model.
#include "cuts.hpp"
#include "filter_models.hpp"
#include "in_process.hpp"

#include <string_view>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    output_pipe(); // standard output is the pipe from the first run on
    CutText cut = cut_text(data, size);
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0)
        std::abort();
    for (std::span<const unsigned char> block : cut.blocks) {
        // An empty packet would read as the end of the input.
        if (!block.empty() && send(ends[1], block.data(), block.size(), 0) != static_cast<ssize_t>(block.size()))
            std::abort();
    }
    shutdown(ends[1], SHUT_WR);
    if (dup2(ends[0], STDIN_FILENO) < 0)
        std::abort();
    close(ends[0]);
    close(ends[1]);

    try {
        exercise_main();
    } catch (const console::Stopped&) {
        std::abort(); // the output pipe holds far more than any of these outputs
    }
    std::string written = take_output();
    std::string_view text(reinterpret_cast<const char*>(cut.text.data()), cut.text.size());
    if (written != models::FILTER(text))
        std::abort();
    return 0;
}
