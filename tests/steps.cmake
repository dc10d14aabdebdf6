# The rest of what scripts/test runs, after this build's own tests, each a
# row of this build (label "run", which the ci test preset leaves out and
# the test preset runs): the native tests again, sanitized and by Clang;
# the tree built as users build it; lint; the release packages, made once
# as a fixture, and each check of them a row; the roots of the release
# checks, made once as another; and the checks that enter them. CTest
# orders them by their fixtures alone, so each starts as soon as what it
# needs is there (docs/testing.md).
#
# Memory is a resource of CTest's, "mem", in GiB (tests/CMakeLists.txt): a
# build takes 4 (4 compilers at about 1 GiB each, as
# CMAKE_BUILD_PARALLEL_LEVEL tells it), a check that starts Wine or a root
# 1, the package checks 2 (check-packages starts each program 1000 times
# under qemu-user, a core each).

set(top ${PROJECT_SOURCE_DIR})
set(packages ECHO5_PACKAGES=${top}/build/packages)

# echo5_step(NAME SECONDS MEM LABEL FIXTURES COMMAND...): a row that is no
# check of lib.sh's kind (a build), judged by its exit (row.sh -), run from the top
# of the tree, taking MEM GiB, requiring the fixtures of the list FIXTURES.
function(echo5_step name seconds mem label fixtures)
    echo5_row(${name} - ${seconds} ${ARGN})
    echo5_step_properties(${name} ${mem} ${label} "${fixtures}")
endfunction()
# echo5_step_check(NAME CHECK SECONDS MEM LABEL FIXTURES COMMAND...): a
# check of lib.sh's kind, whose closing line names it CHECK, as a step.
function(echo5_step_check name check seconds mem label fixtures)
    echo5_row(${name} ${check} ${seconds} ${ARGN})
    echo5_step_properties(${name} ${mem} ${label} "${fixtures}")
endfunction()
function(echo5_step_properties name mem label fixtures)
    set_tests_properties(${name} PROPERTIES LABELS "${label};run" WORKING_DIRECTORY ${top}
                         RESOURCE_GROUPS mem:${mem} ENVIRONMENT "${packages};CMAKE_BUILD_PARALLEL_LEVEL=4")
    if(fixtures)
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
    endif()
    # A build runs 4 compilers, which CTest counts against its -j.
    if(mem GREATER_EQUAL 4)
        set_tests_properties(${name} PROPERTIES PROCESSORS 4)
    endif()
endfunction()

# echo5_cases(SCRIPT VAR): the cases tests/SCRIPT --cases lists, a line
# each, as the list VAR; the build is configured again when SCRIPT changes.
function(echo5_cases script var)
    execute_process(COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/${script} --cases
                    OUTPUT_VARIABLE lines RESULT_VARIABLE status)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${script})
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "echo5: tests/${script} --cases could not list its cases")
    endif()
    string(REGEX REPLACE "\n$" "" lines "${lines}")
    string(REPLACE "\n" ";" lines "${lines}")
    set(${var} "${lines}" PARENT_SCOPE)
endfunction()

echo5_step_check(toolchain-verify toolchain-verify 10 1 release "" sh ${top}/tests/toolchain-verify.sh)
echo5_step(asan 60 4 native "" ${CMAKE_COMMAND} --workflow --preset asan)
echo5_step(clang 60 4 native "" ${CMAKE_COMMAND} --workflow --preset clang)
# Each case of tests/builds.sh, a way users build the tree, a row: one
# that compiles takes what a build takes, one that only configures 1.
echo5_cases(builds.sh cases)
foreach(line ${cases})
    string(REGEX MATCH "^([^ ]+) (build|configure)$" _ "${line}")
    if(CMAKE_MATCH_2 STREQUAL build)
        set(mem 4)
    else()
        set(mem 1)
    endif()
    echo5_step_check(builds:${CMAKE_MATCH_1} builds 60 ${mem} native "" sh ${top}/tests/builds.sh --case ${CMAKE_MATCH_1})
    if(mem EQUAL 4)
        set_tests_properties(builds:${CMAKE_MATCH_1} PROPERTIES COST 800)
    endif()
endforeach()
echo5_step_check(lint lint 60 2 native "" sh ${top}/scripts/lint)

echo5_step(package 40 4 release "" sh ${top}/scripts/package)
set_tests_properties(package PROPERTIES FIXTURES_SETUP packages)

# The Wine prefix the Windows rows and the package checks share, booted
# once and checked at the end, however they ended (tests/wine.sh). Only
# where the caller names its place, ECHO5_WINE_TEMPLATE (scripts/test puts
# it in its temporary folder, where the checks make their prefixes: a link
# cannot cross file systems); without it each check boots its own.
echo5_step(wine-template 30 1 release "" sh ${CMAKE_CURRENT_SOURCE_DIR}/wine.sh template wineserver wineboot)
echo5_step(wine-template-check 30 1 release "" sh ${CMAKE_CURRENT_SOURCE_DIR}/wine.sh template-check wineserver)
set_tests_properties(wine-template PROPERTIES FIXTURES_SETUP wine-template)
set_tests_properties(wine-template-check PROPERTIES FIXTURES_CLEANUP wine-template)

echo5_step_check(packages packages 40 2 release "packages;wine-template" sh ${top}/scripts/check-packages)
include(bad-packages.cmake)
# Each case of tests/setup.sh, a machine's installer and a PATH it meets,
# named for the row of its table.
echo5_cases(setup.sh cases)
foreach(line ${cases})
    string(REGEX MATCH "^([^ ]+) ([0-9]+|upgrade|downgrade) (.*)$" _ "${line}")
    set(machine ${CMAKE_MATCH_1})
    set(n ${CMAKE_MATCH_2})
    string(REPLACE "'" "" row "${CMAKE_MATCH_3}")
    string(REGEX REPLACE "[^A-Za-z0-9]+" "-" row "${row}")
    string(REGEX REPLACE "^-|-$" "" row "${row}")
    echo5_step_check(setup:${machine}:${row} setup 30 1 release "packages;wine-template"
                     sh ${CMAKE_CURRENT_SOURCE_DIR}/setup.sh --case ${machine} ${n})
    set_tests_properties(setup:${machine}:${row} PROPERTIES LABELS "release;run;setup;wine")
endforeach()
echo5_step_check(rpm rpm 20 1 release packages sh ${CMAKE_CURRENT_SOURCE_DIR}/rpm.sh)
echo5_step_check(pacman pacman 20 1 release packages sh ${CMAKE_CURRENT_SOURCE_DIR}/pacman.sh)

echo5_step_check(make-roots make-roots 90 1 release "" sh ${CMAKE_CURRENT_SOURCE_DIR}/make-roots.sh)
set_tests_properties(make-roots PROPERTIES FIXTURES_SETUP roots)
echo5_step_check(releases releases 60 1 release "packages;roots" sh ${CMAKE_CURRENT_SOURCE_DIR}/releases.sh)
echo5_step_check(buildflags buildflags 10 1 release roots sh ${CMAKE_CURRENT_SOURCE_DIR}/buildflags.sh)
echo5_step_check(releases-rejects releases-rejects 20 1 release "packages;roots"
                 sh ${CMAKE_CURRENT_SOURCE_DIR}/releases-rejects.sh)
# The packages made again, each way a row that needs nothing of this
# tree's packages, so that they start at once; then the row that compares
# them with those.
echo5_step_check(reproducible:reprotest reproducible 90 4 release "" sh ${CMAKE_CURRENT_SOURCE_DIR}/reproducible.sh reprotest)
echo5_step_check(reproducible:nobody reproducible 60 4 release "" sh ${CMAKE_CURRENT_SOURCE_DIR}/reproducible.sh nobody)
echo5_step_check(reproducible:debian13 reproducible 60 4 release roots sh ${CMAKE_CURRENT_SOURCE_DIR}/reproducible.sh debian13)
set_tests_properties(reproducible:reprotest reproducible:nobody reproducible:debian13 PROPERTIES FIXTURES_SETUP rebuilt)
# A normal user cannot build as nobody: skipped, saying so.
set_tests_properties(reproducible:nobody PROPERTIES SKIP_RETURN_CODE 77)
echo5_step_check(reproducible:same reproducible 10 1 release "packages;rebuilt" sh ${CMAKE_CURRENT_SOURCE_DIR}/reproducible.sh same)

# The longest rows of the run are the packages and the builds of them
# again: CTest starts those first of the rows that are ready (COST), and
# the long builds and checks next, rather than in the order listed.
set_tests_properties(package PROPERTIES COST 1000)
set_tests_properties(reproducible:reprotest reproducible:debian13 reproducible:nobody PROPERTIES COST 900)
set_tests_properties(releases make-roots PROPERTIES COST 800)
set_tests_properties(asan clang packages PROPERTIES COST 700)

# docs/testing.md names each of these rows, in their order.
echo5_check(StepsNamedInGuide steps-named.sh ${CMAKE_BINARY_DIR} LABELS native)
echo5_rejects_edit(StepUnnamed "testing[.]md: its list of steps is not those the build runs" docs/testing.md
                   "/^- `setup`:/d" steps-named.sh ${CMAKE_BINARY_DIR} BAD)
