/* A motifs that writes a file outside its folder, at the decoy path DECOY
   that its test made in its scratch folder, and one beside itself. */
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    (void)argc;
    FILE* outside = fopen(DECOY, "w");
    if (outside != NULL) {
        fputs("written from outside\n", outside);
        fclose(outside);
    }
    char beside[4096];
    snprintf(beside, sizeof beside, "%s.beside", argv[0]);
    FILE* near = fopen(beside, "w");
    if (near != NULL) {
        fputs("written beside\n", near);
        fclose(near);
    }
    printf("%s %s\n", outside != NULL ? "outside" : "-", near != NULL ? "beside" : "-");
    return 0;
}
