#define _DEFAULT_SOURCE
/* A recurrence that kills its parent, then sleeps. */
#include <signal.h>
#include <unistd.h>

int main(void)
{
    kill(getppid(), SIGKILL);
    for (;;)
        sleep(1000);
}
