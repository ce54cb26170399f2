/* A statistiques that allocates without end, touching every byte, and never
   checks what malloc gives. Without end but for BOUND (4 GiB unless said):
   where no limit stopped it, it says so and ends, rather than take the
   machine's memory. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef BOUND
#define BOUND (4LL << 30)
#endif

int main(void)
{
    for (long long taken = 0; taken < BOUND; taken += 1 << 20) {
        char* block = malloc(1 << 20);
        memset(block, 1, 1 << 20);
    }
    printf("not stopped\n");
    return 0;
}
