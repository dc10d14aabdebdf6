# What every toolchain file of cmake/targets shares: Debian's cross compiler
# for ECHO5_TRIPLET, its libraries and headers under /usr/ECHO5_TRIPLET, and,
# where this machine cannot run the programs itself, the emulator the tests
# run them through (ECHO5_EMULATOR, found on PATH).
set(CMAKE_CXX_COMPILER ${ECHO5_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${ECHO5_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(CMAKE_RC_COMPILER ${ECHO5_TRIPLET}-windres)
elseif(ECHO5_EMULATOR)
    # qemu-user finds the target's own loader and libraries under -L.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ECHO5_EMULATOR} -L /usr/${ECHO5_TRIPLET})
endif()
