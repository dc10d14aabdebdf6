# echo5.exe beside the native build: this same tree again, configured with
# the cross toolchain in a sub-build of its own.
find_program(ECHO5_MINGW_CXX i686-w64-mingw32-g++)
if(NOT ECHO5_MINGW_CXX)
    message(STATUS "echo5.exe not built: install g++-mingw-w64-i686 for the Windows build")
    set(ECHO5_WINDOWS OFF)
    return()
endif()

include(ExternalProject)
set(ECHO5_EXE ${CMAKE_BINARY_DIR}/win32/bin/echo5.exe)
ExternalProject_Add(echo5_windows
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/win32
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-i686.cmake
        -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
        -DECHO5_WERROR=${ECHO5_WERROR}
        -DECHO5_TESTS=OFF
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${ECHO5_EXE})
