# What every toolchain file shares: the machine's facts, from its row of
# cmake/machines (the file is named after it), and the release toolchain of
# cmake/toolchain.lock, which scripts/toolchain unpacks into a folder of its
# own (ECHO5_TOOLCHAIN where that is set in the environment, otherwise under
# the user's cache, as scripts/toolchain --dir prints it), with the machine's compiler and binutils in its bin/,
# its C library and headers inside it, and, where this machine cannot run
# the programs itself, the emulator the tests run them through (found on
# PATH), given the same root's libraries.
# The including file's name, taken before another include changes it.
get_filename_component(ECHO5_MACHINE ${CMAKE_PARENT_LIST_FILE} NAME_WE)
include(${CMAKE_CURRENT_LIST_DIR}/machines.cmake)
echo5_machine(${ECHO5_MACHINE})
set(CMAKE_SYSTEM_NAME ${ECHO5_SYSTEM})
set(CMAKE_SYSTEM_PROCESSOR ${ECHO5_PROCESSOR})
# The folder's name is scripts/toolchain's to give.
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/toolchain --dir OUTPUT_VARIABLE ECHO5_TOOLCHAIN
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(CMAKE_CXX_COMPILER ${ECHO5_TOOLCHAIN}/bin/${ECHO5_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH ${ECHO5_TOOLCHAIN})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(CMAKE_RC_COMPILER ${ECHO5_TOOLCHAIN}/bin/${ECHO5_TRIPLET}-windres)
elseif(ECHO5_EMULATOR)
    # qemu-user finds the target's own loader and libraries under -L.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ECHO5_EMULATOR} -L ${ECHO5_TOOLCHAIN}/usr/${ECHO5_TRIPLET})
endif()
# Usable only as the lock now names it. The native build reads this file
# only to learn what each machine needs, and says itself what is missing.
file(SHA256 ${CMAKE_CURRENT_LIST_DIR}/toolchain.lock lock)
set(unpacked)
if(EXISTS ${ECHO5_TOOLCHAIN}/.lock-sha256)
    file(STRINGS ${ECHO5_TOOLCHAIN}/.lock-sha256 unpacked LIMIT_COUNT 1)
endif()
find_program(compiler ${ECHO5_TRIPLET}-g++ PATHS ${ECHO5_TOOLCHAIN}/bin NO_DEFAULT_PATH NO_CACHE)
set(ECHO5_TOOLCHAIN_READY OFF)
if(DEFINED ECHO5_LOCK_SHA256 AND NOT ECHO5_LOCK_SHA256 STREQUAL lock)
    # A sub-build whose parent read another lock than the tree now holds.
    message(FATAL_ERROR "echo5: cmake/toolchain.lock changed while this build was configured; "
                        "configure the build folder again")
elseif(unpacked STREQUAL lock AND compiler)
    set(ECHO5_TOOLCHAIN_READY ON)
elseif(NOT ECHO5_READING_TOOLCHAIN)
    message(FATAL_ERROR "echo5: no release toolchain for ${ECHO5_TRIPLET} as cmake/toolchain.lock "
                        "names it in ${ECHO5_TOOLCHAIN}; scripts/toolchain makes it")
endif()
