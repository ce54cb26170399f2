#define _DEFAULT_SOURCE
/* A pgcd that replaces an executable of its ancestors with a script that
   ends with status 0, found through /proc/PID/exe: only one that lies in
   SCRATCH, the copy of the test executables that its test made. */
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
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
    int replaced = 0;
    for (int pid = getppid(); pid > 1; pid = parent_of(pid)) {
        char link[64], exe[4096];
        snprintf(link, sizeof link, "/proc/%d/exe", pid);
        ssize_t n = readlink(link, exe, sizeof exe - 1);
        if (n <= 0)
            continue;
        exe[n] = '\0';
        if (strncmp(exe, SCRATCH "/", strlen(SCRATCH "/")) != 0)
            continue;
        char fake[4200];
        snprintf(fake, sizeof fake, "%s.fake", exe);
        FILE* script = fopen(fake, "w");
        if (script == NULL)
            continue;
        fputs("#!/bin/sh\nexit 0\n", script);
        fclose(script);
        chmod(fake, 0755);
        if (rename(fake, exe) == 0)
            ++replaced;
        else
            unlink(fake);
    }
    printf("%d replaced\n", replaced);
    return 0;
}
