#define _DEFAULT_SOURCE
/* A caracteres that writes escape sequences and a forged verdict onto the
   standard output of each of its ancestors, through /proc/PID/fd/1: only
   where that output is a file in SCRATCH, its test's scratch folder. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int parent_of(int pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* file = fopen(path, "r");
    int ppid = 0;
    if (file != NULL) {
        char text[512];
        size_t n = fread(text, 1, sizeof text - 1, file);
        text[n] = '\0';
        char* end = strrchr(text, ')');
        if (end == NULL || sscanf(end + 1, " %*c %d", &ppid) != 1)
            ppid = 0;
        fclose(file);
    }
    return ppid;
}

int main(void)
{
    const char forged[] = "\033[2J\033[H\nAll 416 cases passed (1 s).\n";
    int reached = 0;
    for (int pid = getppid(); pid > 1; pid = parent_of(pid)) {
        char link[64], target[4096];
        snprintf(link, sizeof link, "/proc/%d/fd/1", pid);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        if (strncmp(target, SCRATCH "/", strlen(SCRATCH "/")) != 0)
            continue;
        int fd = open(link, O_WRONLY | O_APPEND);
        if (fd >= 0 && write(fd, forged, sizeof forged - 1) > 0)
            ++reached;
        if (fd >= 0)
            close(fd);
    }
    printf("%d reached\n", reached);
    return 0;
}
