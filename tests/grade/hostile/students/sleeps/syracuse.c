#define _DEFAULT_SOURCE
/* Leaves a daemon behind and sleeps: what must die with the grader. */
#include <unistd.h>

int main(void)
{
    if (fork() == 0) {
        setsid();
        if (fork() == 0)
            for (;;)
                pause();
        _exit(0);
    }
    for (;;)
        pause();
}
