# 32-bit ARM Linux with hardware floating point (Debian's armhf, a Raspberry Pi's
# 32-bit system); run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(ECHO5_TRIPLET arm-linux-gnueabihf)
set(ECHO5_EMULATOR qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
