#define _DEFAULT_SOURCE
/* Kills every process it may, over and over, for a second of its own
   processor time. */
#include <signal.h>
#include <time.h>

int main(void)
{
    while (clock() < CLOCKS_PER_SEC)
        kill(-1, SIGKILL);
    return 0;
}
