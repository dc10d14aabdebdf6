// What the wait needs of nul.cpp: Windows' null device, as a file.
#pragma once

// The file on fd is nul by name, so nothing is to be written to it.
bool named_nul(int fd);
// Removes fd's file where it is a nul made for PAUSE alone.
void take_nul(int fd);
