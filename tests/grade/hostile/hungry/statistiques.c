/* A statistiques that allocates without end, touching every byte, and never
   checks what malloc gives. */
#include <stdlib.h>
#include <string.h>

int main(void)
{
    for (;;) {
        char* block = malloc(1 << 20);
        memset(block, 1, 1 << 20);
    }
}
