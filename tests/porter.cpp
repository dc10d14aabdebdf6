// A program as people port them from Windows: it hands its argument to
// system(), as such a program hands "pause" or "pause>nul", and says
// "after" once that returns. Nothing is written before the call, so that a
// "nul" its standard output was sent to is still empty when PAUSE looks.
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    std::system(argv[1]);
    std::puts("after");
    return 0;
}
