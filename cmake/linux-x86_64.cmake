# 64-bit x86 Linux (Debian's amd64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ECHO5_TRIPLET x86_64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
