/* The floors of the filters' benchmarks: what reading the input costs, and
 * reading it and writing it back, with nothing done to the bytes.
 *
 *   floor read   < text              reads standard input in 128 KiB blocks
 *   floor write  < text > out        reads them and writes each one out
 *
 * A filter that does its work on the same blocks costs its work on top of
 * this floor. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static char block[128 * 1024];

int main(int argc, char** argv)
{
    int echo = argc > 1 && strcmp(argv[1], "write") == 0;
    for (;;) {
        ssize_t n = read(0, block, sizeof block);
        if (n <= 0)
            return n < 0;
        for (ssize_t off = 0; echo && off < n;) {
            ssize_t w = write(1, block + off, (size_t)(n - off));
            if (w < 0)
                return 1;
            off += w;
        }
    }
}
