#define _DEFAULT_SOURCE
/* Never idle, never computing: a byte every second and a half. */
#include <stdio.h>
#include <unistd.h>

int main(void)
{
    for (;;) {
        putchar('.');
        fflush(stdout);
        usleep(1500 * 1000);
    }
}
