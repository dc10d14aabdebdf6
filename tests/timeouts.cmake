# Every row has a time limit, so that a row that hangs ends and the run
# fails naming it. Like every other time limit of the tests, it is the
# row's length on an idle machine times ECHO5_TEST_TIMEOUT_SCALE (10 where
# unset), read when the row runs: by tests/row.sh, which every row made
# here with add_test runs through (but PauseInstalled), and which stops it
# with SIGTERM, so that its clean-up runs; for the C++ rows, whose own
# waits are scaled alike (tests/child.hpp), by the script CTest reads with
# them, which sets their TIMEOUT. The add_test rows' TIMEOUT is the last
# resort, for a row that outlives SIGTERM: twice the scale the build was
# configured with, 60 s more.

# echo5_timeout(TEST SECONDS): TEST takes SECONDS on an idle machine.
function(echo5_timeout test seconds)
    set_property(GLOBAL APPEND PROPERTY ECHO5_TIMEOUTS "${test}" ${seconds})
endfunction()

# What the scripts CTest reads begin with: the scale, as a whole number of
# thousandths (a decimal scale cannot be multiplied by math()); and
# echo5_timeout_of(SECONDS OUT), the TIMEOUT of a row of SECONDS. A scale
# that is not a positive number is taken as 10 here, while every row that
# reads it fails, naming it.
set(echo5_timeout_prologue [[
set(scale "$ENV{ECHO5_TEST_TIMEOUT_SCALE}")
if(NOT scale MATCHES "^[0-9]*[.]?[0-9]+$")
    set(scale 10)
endif()
string(REGEX MATCH "^[0-9]*" whole "${scale}")
string(REGEX MATCH "[.][0-9]+$" part "${scale}")
if(part STREQUAL "")
    set(part .)
endif()
string(SUBSTRING "${part}000" 1 3 part)
math(EXPR echo5_milli "0${whole} * 1000 + 1${part} - 1000")
if(echo5_milli LESS_EQUAL 0)
    set(echo5_milli 10000)
endif()
macro(echo5_timeout_of seconds out)
    math(EXPR ${out} "(${seconds} * ${echo5_milli} + 999) / 1000 + 60")
endmacro()
]])

# Every test of this folder that add_test made: its own length, or 30 s.
function(echo5_write_timeouts)
    get_property(rows GLOBAL PROPERTY ECHO5_TIMEOUTS)
    get_property(tests DIRECTORY PROPERTY TESTS)
    set(scale "$ENV{ECHO5_TEST_TIMEOUT_SCALE}")
    if(NOT scale MATCHES "^[0-9]+$")
        set(scale 10)
    endif()
    foreach(test ${tests})
        list(FIND rows "${test}" at)
        set(seconds 30)
        if(NOT at EQUAL -1)
            math(EXPR at "${at} + 1")
            list(GET rows ${at} seconds)
        endif()
        math(EXPR limit "${seconds} * ${scale} * 2 + 60")
        set_tests_properties(${test} PROPERTIES TIMEOUT ${limit})
    endforeach()
endfunction()
cmake_language(DEFER CALL echo5_write_timeouts)
