# shellcheck shell=sh
# facts.sh: what the shell checks expect the programs to say, written once
# and sourced by each of them. The C++ tests keep their own copy
# (tests/child.hpp), so that one wrong fact here cannot pass both.
#
#   prompt        PAUSE's prompt, as it prints it before it waits
#   windows_prompt  Windows' own PAUSE prompt, as cmd prints it
#   linux_run     what "printf 'h e l l o' | echo5" writes on Linux, with PAUSE
#                 on PATH, as a printf format
#   windows_run   the same for echo5.exe under Wine, in text mode
#   version       the project's version (scripts/version)
# shellcheck disable=SC2034 # each is used by some of the scripts that source it
prompt='Press any key to continue . . . '
windows_prompt='Press any key to continue... '
linux_run="hello\\n$prompt\\n"
windows_run="hello\\r\\n$windows_prompt"
# Every script that sources this sits one folder below the top of the tree.
version=$("$(dirname "$0")/../scripts/version")
