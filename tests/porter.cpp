// A program as people port them from Windows: it hands its argument to
// system(), as such a program hands "pause" or "pause>nul", and says
// "after" once that returns, on its standard output and its standard
// error. Given a second argument, it prints that line first, which stdio
// holds back where the output is a file: a "nul" its standard output was
// sent to is still empty when PAUSE looks.
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3)
        return 2;
    if (argc == 3)
        std::printf("%s\n", argv[2]);
    std::system(argv[1]);
    std::puts("after");
    std::fputs("after\n", stderr);
    return 0;
}
