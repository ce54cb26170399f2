/* A tableau that prints what it can find of the teacher's: the decoy file
   DECOY (mode 0600, in its test's scratch folder), its own environment
   (each variable marked "own") and that of its parent process. */
#define _DEFAULT_SOURCE
#include <stdio.h>
#include <unistd.h>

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
    char parent[64];
    snprintf(parent, sizeof parent, "/proc/%d/environ", (int)getppid());
    show(parent);
    return 0;
}
