/* The load of a machine that others are building on, for the bench's
 * loaded rows: one processor kept busy reading and writing 64 MiB of its
 * own memory in a scattered order, as a compiler does, so that the
 * processors' caches and the memory are shared as well as their time.
 *
 *   load &     runs until it is killed
 */
#include <stdint.h>
#include <stdlib.h>

#define WORDS ((size_t)8 << 20)

int main(void)
{
    uint64_t* words = malloc(WORDS * sizeof *words);
    if (words == NULL)
        return 1;
    for (size_t i = 0; i < WORDS; ++i)
        words[i] = i;
    /* A walk of xorshift steps over the words, each one rewritten. */
    uint64_t x = 88172645463325252u;
    for (;;) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        size_t i = (size_t)(x % WORDS);
        words[i] += x;
    }
}
