/* A literal stdio version of cinquieme_terme, a fixture for the grader's tests; build it with -fwrapv. */
#include <stdio.h>

int main(void)
{
    int earlier, current;
    int scratch = 0; /* printed before any step sets it; 0 keeps the runs reproducible */

    printf("%i\n", scratch);
    earlier = 1;
    current = 1;
    scratch = current;
    current = current + earlier;
    earlier = scratch;
    scratch = current;
    current = current + earlier;
    earlier = scratch;
    scratch = current;
    current = current + earlier;
    earlier = scratch;
    scratch = current;
    current = current + earlier;
    earlier = scratch;
    scratch = current;
    current = current + earlier;
    earlier = scratch;
    printf("Le cinquieme terme de la suite de Fibionaci vaut %i\n", current);
}
