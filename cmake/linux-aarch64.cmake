# 64-bit ARM Linux (Debian's arm64); run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ECHO5_TRIPLET aarch64-linux-gnu)
set(ECHO5_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
