/* The same job done the plain C way, to measure echo5 against. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    char c[5] = {' ', ' ', ' ', ' ', ' '};
    int ch;

    for (int i = 0; i < 5; i++) {
        while ((ch = getchar()) != EOF && isspace(ch))
            ;
        if (ch == EOF)
            break;
        c[i] = (char)ch;
    }
    fwrite(c, 1, 5, stdout);
    putchar('\n');
    fflush(stdout);
    system("PAUSE");
    return 0;
}
