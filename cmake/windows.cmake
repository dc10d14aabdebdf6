# echo5.exe beside the native build: this same tree again, configured with
# the cross toolchain in a sub-build of its own.
find_program(ECHO5_MINGW_CXX i686-w64-mingw32-g++)
if(NOT ECHO5_MINGW_CXX)
    echo5_missing("MinGW-w64 cross compiler" g++-mingw-w64-i686 "echo5.exe")
    set(ECHO5_WINDOWS OFF)
    return()
endif()

# The sub-build uses the same generator; a multi-config one puts each
# configuration's exe in a folder of its own, as it does here.
if(ECHO5_MULTI_CONFIG)
    set(ECHO5_EXE ${CMAKE_BINARY_DIR}/win32/bin/$<CONFIG>/echo5.exe)
    set(build_type)
else()
    set(ECHO5_EXE ${CMAKE_BINARY_DIR}/win32/bin/echo5.exe)
    set(build_type -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE})
endif()

include(ExternalProject)
ExternalProject_Add(echo5_windows
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/win32
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-i686.cmake
        ${build_type}
        -DECHO5_WERROR=${ECHO5_WERROR}
        -DBUILD_TESTING=OFF
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${ECHO5_EXE})
