// What pause.cpp and nul.cpp share: the one way PAUSE writes, and
// Windows' null device, as a file.
#pragma once

// Writes all of text to fd; false where it could not.
bool put(int fd, const char *text);
// Makes standard output and standard error /dev/null where their file is a
// nul, so that nothing is written to it, and removes each such file that
// was made for PAUSE alone.
void take_nuls();
