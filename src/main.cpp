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
