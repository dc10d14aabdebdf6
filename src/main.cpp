// echo5: reads five characters from standard input, skipping the white
// space before each (as >> into a char does), writes them back on a line of
// their own, has the shell run PAUSE, and exits 0. A 32-bit Windows console
// program at heart; on Linux the PAUSE it finds through PATH is pause/'s.
//
// The input goes through the C++ streams, which take it a block at a time,
// as the C runtime of Windows does: what comes with the fifth character is
// read and not used (man/echo5.1 says what a pipe and a file are left with).

#include <cstdlib>
#include <iostream>

int main()
{
    // A slot that input never fills is written as a space, so an early end
    // of input still gives five printable characters rather than stack bytes.
    char c[5] = {' ', ' ', ' ', ' ', ' '};
    int i;

    for (i = 0; i <= 4; i++)
        std::cin >> c[i];
    for (i = 0; i <= 4; i++)
        std::cout << c[i];
    std::cout << std::endl;
    // The pause belongs to the command interpreter, so going through it is
    // the point; the command is a fixed string.
    std::system("PAUSE"); // NOLINT(cert-env33-c)
    return 0;
}
