# 64-bit RISC-V Linux (Debian's riscv64); run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(ECHO5_TRIPLET riscv64-linux-gnu)
set(ECHO5_EMULATOR qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
