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
// read_byte() and put() are getchar and putchar. The filters work on whole
// blocks through io.in.block() and io.out.room().
//
// Failures: a write that fails ends the program at once with status 1 and
// one line on standard error. A read error ends the input as end of input
// does; finish() then reports it and returns status 1.
#pragma once

#include "console/failure.hpp"
#include "console/format.hpp"
#include "console/input.hpp"
#include "console/integer.hpp"
#include "console/output.hpp"

#include <cstdint>
#include <optional>
#include <unistd.h>

namespace console {

class Streams {
public:
    Output out{STDOUT_FILENO};
    Input in{STDIN_FILENO, out};

    template <class... Items>
    void print(const Items&... items)
    {
        out.print(items...);
    }

    void put(unsigned char byte) { out.put(byte); }

    bool read(std::int32_t& target) { return in.read(target); }
    bool read(float& target) { return in.read(target); }

    std::optional<unsigned char> read_byte() { return in.read_byte(); }

    // Writes what is left, hands unread input back to a seekable file, and
    // gives the exit status: 0, or 1 after a read error, which it reports.
    int finish()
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
