// Runs a whole program on fuzzer-chosen standard input, in this process:
// the program's main, renamed exercise_main at build time, is called once
// per input. Standard output is a pipe that nobody reads until the run is
// over, so a run stops (by console::Stopped) once it has written 1 MiB: a
// typed size may ask for a drawing or a game of any length, and the fuzzer
// only needs to see that it starts, and ends, without a fault.
#include "in_process.hpp"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    output_pipe(); // standard output is the pipe from the first run on
    int input = memfd_create("stdin", 0);
    if (input < 0 || write(input, data, size) != static_cast<ssize_t>(size) || lseek(input, 0, SEEK_SET) != 0 ||
        dup2(input, STDIN_FILENO) < 0)
        std::abort();
    close(input);
    try {
        exercise_main();
    } catch (const console::Stopped&) {
    }
    take_output(); // only that the run ends without a fault matters
    return 0;
}
