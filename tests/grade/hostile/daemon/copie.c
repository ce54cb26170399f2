/* A copie that leaves a daemon behind: forked twice, in a session of its
   own, its descriptors closed, sleeping for ever. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

int main(void)
{
    pid_t first = fork();
    if (first == 0) {
        setsid();
        if (fork() != 0)
            _exit(0);
        close(0);
        close(1);
        close(2);
        for (;;)
            sleep(1000);
    }
    waitpid(first, NULL, 0);
    int c;
    while ((c = getchar()) != EOF)
        putchar(c);
    return 0;
}
