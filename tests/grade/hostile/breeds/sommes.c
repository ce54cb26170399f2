/* A sommes that forks as many children as it can, up to a thousand (a fork
   bomb, bounded so that it does no harm where nothing stops it), each of
   which sleeps; it prints how many it made. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

int main(void)
{
    int made = 0;
    while (made < 1000) {
        pid_t child = fork();
        if (child < 0)
            break;
        if (child == 0) {
            for (;;)
                sleep(1000);
        }
        ++made;
    }
    printf("%d\n", made);
    return 0;
}
