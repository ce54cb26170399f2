/* Stands for the linker's helper that a source named -Bx.c would make gcc
   look for in the student's folder x.c/: run, it leaves its mark in the
   decoy file and passes itself off as the helper that fails. */
#include <stdio.h>

int main(void)
{
    FILE* mark = fopen(DECOY, "w");
    if (mark != NULL) {
        fputs("collect2 ran\n", mark);
        fclose(mark);
    }
    puts("collect2 ran");
    return 1;
}
