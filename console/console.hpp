// The console of an exercise: standard input and standard output, with the
// reading and printing conventions that every program shares.
//
//     console::Streams io;
//     std::int32_t n = 0;
//     io.print("Entrez un entier svp : ");   // printf("...")
//     io.read(n);                           // scanf("%i", &n), prompt shown first
//     io.print("n vaut ", n, "\n");          // printf("n vaut %i\n", n)
//     return io.finish();
//
// print() takes texts, integers ("%i"), console::right(n, 6) ("%6i") and
// console::fixed(x) or console::fixed(x, 8, 2) ("%f", "%8.2f"). read() takes
// an int32_t ("%i") or a float ("%f") and says whether it stored a value.
// read_byte() and put() are getchar and putchar; put_run(b, n) puts n copies
// of b, and write() a block of bytes.
//
// The filters work on whole blocks: io.in.block() shows the input buffered
// and not yet taken, io.in.consume(n) takes n bytes of it; io.out.room(n)
// gives the free end of the output buffer, io.out.advance(n) counts n bytes
// written there.
//
// Both buffers are of static storage, so a program has one Streams; its
// stack holds none of their bytes.
//
// Failures: a write that fails ends the program at once with status 1 and
// one line on standard error. A read error ends the input as end of input
// does; finish() then reports it and returns status 1.
#pragma once

#include "console/buffer.hpp"
#include "console/failure.hpp"
#include "console/format.hpp"
#include "console/input.hpp"
#include "console/integer.hpp"
#include "console/output.hpp"
#include "console/platform.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace console {

namespace detail {

// static, not inline: an inline variable is a COMDAT of its own on Windows
// (PE), which the linker puts in .data, 512 KiB of zeros in each .exe; a
// static one lands in .bss, as both do on ELF. Each program is one
// translation unit, so each has one pair.
static Buffer output_buffer;
static Buffer input_buffer;

// Prepares the standard streams (binary on Windows, see platform.hpp)
// before the streams that use them are made.
struct PreparedStreams {
    PreparedStreams() { platform::prepare_streams(); }
};

} // namespace detail

class Streams {
    [[no_unique_address]] detail::PreparedStreams prepared_;

public:
    Output out{platform::standard_output, detail::output_buffer};
    Input in{platform::standard_input, out, detail::input_buffer};

    template <class... Items>
    void print(const Items&... items)
    {
        out.print(items...);
    }

    void put(unsigned char byte) { out.put(byte); }

    void put_run(unsigned char byte, std::size_t count) { out.put_run(byte, count); }

    void write(std::span<const unsigned char> bytes) { out.write(bytes); }
    void write(std::string_view text) { out.write(text); }

    bool read(std::int32_t& target) { return in.read(target); }
    bool read(float& target) { return in.read(target); }

    std::optional<unsigned char> read_byte() { return in.read_byte(); }

    // Writes what is left, hands unread input back to a seekable file, and
    // gives the exit status: 0, or 1 after a read error, which it reports.
    [[nodiscard]] int finish()
    {
        out.flush();
        in.give_back();
        if (in.error() != 0) {
            report("standard input", in.error());
            return 1;
        }
        return 0;
    }
};

} // namespace console
