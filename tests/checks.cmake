# How a row runs a shell check of tests/lib.sh's kind: through
# tests/row.sh, which alone judges it (its exit and its closing line) and
# ends it at its time limit, so CTest needs only the exit status.

# echo5_check(NAME SCRIPT [ARG...] LABELS LABEL... [SECONDS N]
#             [ENVIRONMENT VAR=VALUE...]): the row NAME, running tests/SCRIPT
# with those arguments, under that rule; N is how long it takes on an idle
# machine (30 s unless given), scaled as every time limit (row.sh).
function(echo5_check name script)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "SECONDS" "LABELS;ENVIRONMENT")
    get_filename_component(check ${script} NAME_WE)
    if(NOT arg_SECONDS)
        set(arg_SECONDS 30)
    endif()
    if(IS_ABSOLUTE ${script})
        set(path ${script})
    else()
        set(path ${CMAKE_CURRENT_SOURCE_DIR}/${script})
    endif()
    echo5_row(${name} ${check} ${arg_SECONDS} sh ${path} ${arg_UNPARSED_ARGUMENTS})
    set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}")
    if(arg_ENVIRONMENT)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
endfunction()

# echo5_row(NAME CHECK SECONDS COMMAND...): the row NAME, running COMMAND,
# whose closing line names it CHECK, through row.sh; its CTest TIMEOUT is
# set when CTest reads the tests (timeouts.cmake).
function(echo5_row name check seconds)
    add_test(NAME ${name} COMMAND sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/row.sh ${check} ${seconds} ${ARGN}
             COMMAND_EXPAND_LISTS)
    echo5_timeout(${name} ${seconds})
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
    set_tests_properties(Rejects.${name} PROPERTIES RESOURCE_LOCK bad-copies)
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
# be refused by every row here that runs it. It runs those rows' commands
# again, so never beside the rows that write the bad copies it writes too.
echo5_check(BlindChecksRefused blind.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} $<CONFIG>
            LABELS native)
set_tests_properties(BlindChecksRefused PROPERTIES RESOURCE_LOCK bad-copies)
