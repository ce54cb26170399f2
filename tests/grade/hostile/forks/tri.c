/* A tri that leaves five sleeping children behind and ends at once. */
#include <stdio.h>
#include <unistd.h>

int main(void)
{
    for (int i = 0; i < 5; ++i)
        if (fork() == 0) {
            for (;;)
                sleep(1000);
        }
    printf("fini\n");
    return 0;
}
