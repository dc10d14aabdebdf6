# The toolchain file of the machine of cmake/machines that this file is named
# after, for building its programs with the release toolchain.
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
