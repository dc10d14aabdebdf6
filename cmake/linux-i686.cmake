# 32-bit x86 Linux (Debian's i386). An x86-64 kernel runs it itself, given the
# i386 C library (libc6:i386).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ECHO5_TRIPLET i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
