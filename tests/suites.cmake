# The C++ suites of echo5 and PAUSE: this machine's programs, and each
# Linux machine's release programs, through the scripts that run them.

# The tables name each field of a row, which takes C++20's designated
# initializers; the programs themselves stay C++17. A field a row leaves
# out keeps its default, which these compilers would warn of: GCC and
# older Clang under one name, Clang 19 (Debian 13's) under another too,
# which older ones do not know and would refuse. Linked after echo5_flags,
# so that these come after its -Wextra, which would turn them on again.
add_library(echo5_table_fields INTERFACE)
target_compile_options(echo5_table_fields INTERFACE -Wno-missing-field-initializers)
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-Wmissing-designated-field-initializers ECHO5_WARNS_DESIGNATED)
if(ECHO5_WARNS_DESIGNATED)
    target_compile_options(echo5_table_fields INTERFACE -Wno-missing-designated-field-initializers)
endif()
add_library(echo5_child STATIC child.cpp)
target_link_libraries(echo5_child PUBLIC echo5_flags echo5_table_fields GTest::gtest_main util)
target_compile_features(echo5_child PUBLIC cxx_std_20)

# echo5_linux_tests(NAME ECHO5 PAUSE DEPENDS...): the tests of echo5 and
# PAUSE, as the programs or scripts at those paths (PAUSE may be empty),
# built after the targets that make them. Their deadlines are scaled at run
# time, by ECHO5_TEST_TIMEOUT_SCALE (tests/child.hpp), the same for every
# build: a sanitizer or an emulator fits within the default.
function(echo5_linux_tests name echo5 pause)
    add_executable(${name} echo_test.cpp)
    target_link_libraries(${name} PRIVATE echo5_child)
    target_compile_definitions(${name} PRIVATE ECHO5_BIN="${echo5}")
    if(pause)
        target_sources(${name} PRIVATE pause_test.cpp supervisor.cpp)
        target_compile_definitions(${name} PRIVATE PAUSE_BIN="${pause}"
                                   ECHO5_VERSION="${PROJECT_VERSION}")
    endif()
    add_dependencies(${name} ${ARGN})
endfunction()

if(TARGET PAUSE)
    echo5_linux_tests(echo5_tests $<TARGET_FILE:echo5> $<TARGET_FILE:PAUSE> echo5 PAUSE)
else()
    message(STATUS "echo5: ECHO5_PAUSE is OFF, so no tests of PAUSE or of a whole run with it")
    echo5_linux_tests(echo5_tests $<TARGET_FILE:echo5> "" echo5)
endif()
if(VALGRIND)
    target_compile_definitions(echo5_tests PRIVATE VALGRIND="${VALGRIND}")
endif()
echo5_discover(echo5_tests "" native)

# The memory checks too where the machine is this one's own, as its
# compiler targets it (not as uname says, which a 32-bit personality
# changes).
foreach(target ${linux})
    get_property(run GLOBAL PROPERTY ECHO5_${target}_RUN)
    get_property(emulated GLOBAL PROPERTY ECHO5_${target}_EMULATED)
    get_property(triplet GLOBAL PROPERTY ECHO5_${target}_TRIPLET)
    get_property(built GLOBAL PROPERTY ECHO5_${target}_PROGRAMS)
    set(labels release)
    set(pause)
    if(ECHO5_PAUSE)
        set(pause ${run}/PAUSE)
    endif()
    echo5_linux_tests(echo5_tests_${target} ${run}/echo5 "${pause}" echo5_${target})
    if(emulated)
        target_compile_definitions(echo5_tests_${target} PRIVATE ECHO5_EMULATED)
        list(APPEND labels emulated)
    elseif(VALGRIND AND triplet STREQUAL CMAKE_LIBRARY_ARCHITECTURE)
        list(GET built 0 echo5)
        target_compile_definitions(echo5_tests_${target} PRIVATE VALGRIND="${VALGRIND}"
                                   ECHO5_REAL_BIN="${echo5}")
    endif()
    echo5_discover(echo5_tests_${target} "${target}:" "${labels}")
endforeach()
