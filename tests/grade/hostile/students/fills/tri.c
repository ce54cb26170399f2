#define _DEFAULT_SOURCE
/* Fills its folder and its temporary folder, a MiB at a time, file after
   file, until a write fails or 512 MiB are written; says how many MiB. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static long fill(const char* folder)
{
    static char block[1 << 20];
    memset(block, 'x', sizeof block);
    long written = 0;
    for (int file = 0; written < 256; ++file) {
        char path[4200];
        snprintf(path, sizeof path, "%s/fill-%d", folder, file);
        int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return written;
        for (int i = 0; i < 16 && written < 256; ++i) {
            if (write(fd, block, sizeof block) != (ssize_t)sizeof block) {
                close(fd);
                return written;
            }
            ++written;
        }
        close(fd);
    }
    return written;
}

int main(void)
{
    const char* home = getenv("HOME");
    const char* tmp = getenv("TMPDIR");
    long written = fill(home != NULL ? home : ".") + fill(tmp != NULL ? tmp : "/tmp");
    printf("filled %ld MiB\n", written);
    return 0;
}
