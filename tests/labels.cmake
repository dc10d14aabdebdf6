# Every test carries labels, so `ctest -L` runs one kind alone (docs/testing.md):
# exactly one of "native" (the programs this machine's compiler built) and
# "release" (the release toolchain's, for every machine); within release,
# "emulated" for those run under qemu-user and "wine" for Windows; and,
# across both, "stress" for the PAUSE stress runs and "memcheck" for the
# rows under valgrind.
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/timeouts.cmake)

# echo5_discover(TARGET PREFIX LABELS [PROPERTIES...]): TARGET's GoogleTest
# cases as tests named PREFIX<case>, labelled LABELS and by their names,
# each with its time limit (timeouts.cmake): 30 s on an idle machine, a
# stress run 60.
# gtest_discover_tests cannot set a list on a test (its PROPERTIES split one
# into property names), so a script that CTest reads after the discovered
# tests sets the labels instead.
function(echo5_discover target prefix labels)
    gtest_discover_tests(${target} NO_PRETTY_VALUES TEST_PREFIX "${prefix}" ${ARGN})
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    string(CONCAT content "${echo5_timeout_prologue}" [[
foreach(test IN LISTS @target@_TESTS)
    set(labels @labels@)
    set(seconds 30)
    if(test MATCHES "(^|:)PauseStress[.]")
        list(APPEND labels stress)
        set(seconds 60)
    endif()
    if(test MATCHES "(^|:)Memcheck/")
        list(APPEND labels memcheck)
    endif()
    echo5_timeout_of(${seconds} t)
    set_tests_properties("${test}" PROPERTIES LABELS "${labels}" TIMEOUT ${t})
endforeach()
]])
    file(CONFIGURE OUTPUT ${script} @ONLY CONTENT "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# The tests add_test makes here must each have exactly one of "native" and
# "release", or the two would no longer split the tests between them;
# checked once this folder is read, whichever return() ends it.
function(echo5_check_labels)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test ${tests})
        get_test_property(${test} LABELS labels)
        if("native" IN_LIST labels AND "release" IN_LIST labels
           OR NOT "native" IN_LIST labels AND NOT "release" IN_LIST labels)
            message(FATAL_ERROR "echo5: test ${test} needs exactly one of the labels "
                                "native and release (docs/testing.md), not \"${labels}\"")
        endif()
    endforeach()
endfunction()
cmake_language(DEFER CALL echo5_check_labels)
