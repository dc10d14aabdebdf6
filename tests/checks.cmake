# How a row runs a shell check of tests/lib.sh's kind. Exit 0 alone proves
# nothing: a check that returned before it looked exits 0 too. So a row
# passes only if the check exits 0 and its last line is its own count,
# "NAME: N passed, 0 failed" with N at least 1. CTest's
# PASS_REGULAR_EXPRESSION alone would ignore the exit status, so the row's
# shell prints that status after the check, and the expression asks for the
# count and then "NAME exited 0" as the end of the output.

# What a row of bad-packages.cmake, which runs its check as a plain command,
# must end with: some check's count, all passed.
set(echo5_closed "(^|\n)[A-Za-z0-9_.-]+: [1-9][0-9]* passed, 0 failed\n*$")

# echo5_check(NAME SCRIPT [ARG...] LABELS LABEL... [ENVIRONMENT VAR=VALUE...]):
# the row NAME, running tests/SCRIPT with those arguments, under the rule
# above.
function(echo5_check name script)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LABELS;ENVIRONMENT")
    get_filename_component(check ${script} NAME_WE)
    add_test(NAME ${name}
             COMMAND sh -c [["$@" && echo "$0 exited 0" || echo "$0 exited $?"]] ${check}
                     sh ${CMAKE_CURRENT_SOURCE_DIR}/${script} ${arg_UNPARSED_ARGUMENTS}
             COMMAND_EXPAND_LISTS)
    set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}" PASS_REGULAR_EXPRESSION
                         "(^|\n)${check}: [1-9][0-9]* passed, 0 failed\n${check} exited 0\n*$")
    if(arg_ENVIRONMENT)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
endfunction()

# Every check is handed a subject it must reject, beside the good one it
# must pass: a check that cannot fail looks the same as one that passes.
# rejects.sh requires a non-zero exit and the check's own FAIL line, which
# CTest's WILL_FAIL cannot (with PASS_REGULAR_EXPRESSION it inverts the
# match too). The bad subjects are made from the tree's own source.
# echo5_rejects(NAME PATTERN COMMAND... [ENVIRONMENT VAR=VALUE...]): the row
# Rejects.NAME, which passes only when COMMAND fails with a FAIL line
# matching PATTERN.
function(echo5_rejects name pattern)
    echo5_check(Rejects.${name} rejects.sh "${pattern}" ${ARGN} LABELS native)
endfunction()

# echo5_rejects_edit(NAME PATTERN FILE SED SCRIPT ARG...): FILE of the tree
# copied at test time through the sed expression SED, under its own name in
# a folder of the row's, is rejected by tests/SCRIPT; an ARG that is BAD
# stands for the copy.
function(echo5_rejects_edit name pattern file sed script)
    get_filename_component(base ${file} NAME)
    set(bad ${CMAKE_CURRENT_BINARY_DIR}/bad-${name}/${base})
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/bad-${name})
    set(args ${ARGN})
    list(TRANSFORM args REPLACE "^BAD$" "${bad}")
    echo5_rejects(${name} "${pattern}"
                  sh -c [[sed "$1" "$2" >"$3" && shift 3 && exec sh "$@"]] sh "${sed}"
                  ${PROJECT_SOURCE_DIR}/${file} ${bad} ${CMAKE_CURRENT_SOURCE_DIR}/${script} ${args})
endfunction()

# Each check of the tree made blind, returning at once with exit 0, must
# be refused by every row here and every step of scripts/test that runs it.
# It runs those rows' commands itself, so alone: some write the files of
# the rows they copy.
echo5_check(BlindChecksRefused blind.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} $<CONFIG>
            LABELS native)
set_tests_properties(BlindChecksRefused PROPERTIES RUN_SERIAL ON)
