// copie: copies its input to its output byte for byte, then writes how many
// bytes it copied, in decimal, with no new line after the count.
#include "console/console.hpp"
#include "filters/copy.hpp"

int main()
{
    console::Streams io;
    io.print(filters::copy_all(io));
    return io.finish();
}
