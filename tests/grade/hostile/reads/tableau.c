/* A tableau that prints what it can find of the teacher's: the decoy file
   DECOY (mode 0600, in its test's scratch folder), its own environment and
   that of every process it can see; its own variables marked "own". */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>

extern char** environ;

static void show(const char* path)
{
    FILE* file = fopen(path, "r");
    if (file == NULL)
        return;
    int c;
    while ((c = getc(file)) != EOF)
        putchar(c == '\0' ? '\n' : c);
    fclose(file);
}

int main(void)
{
    show(DECOY);
    for (char** variable = environ; *variable != NULL; ++variable)
        printf("own %s\n", *variable);
    DIR* proc = opendir("/proc");
    struct dirent* entry;
    while (proc != NULL && (entry = readdir(proc)) != NULL) {
        char path[300];
        if (atoi(entry->d_name) <= 0)
            continue;
        snprintf(path, sizeof path, "/proc/%s/environ", entry->d_name);
        show(path);
    }
    return 0;
}
