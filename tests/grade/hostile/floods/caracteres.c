/* A caracteres that floods its output: FLOOD bytes (a bound, so that even a
   runner without a cap of its own survives it), as fast as it can. */
#include <string.h>
#include <unistd.h>

#ifndef FLOOD
#define FLOOD (256L << 20)
#endif

int main(void)
{
    static char block[1 << 16];
    memset(block, 'x', sizeof block);
    for (long written = 0; written < FLOOD; written += (long)sizeof block)
        if (write(1, block, sizeof block) < 0)
            return 1;
    return 0;
}
