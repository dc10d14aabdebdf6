#!/bin/sh
# holds-no-path.sh PATH PROGRAM...: no program given holds PATH, read as
# the bytes it is and not as a pattern. A program that is missing or cannot
# be read fails, as does any error of grep's: a check that could not look
# has not passed.
set -u
. "$(dirname "$0")/lib.sh"
[ $# -gt 1 ] || stop "holds-no-path.sh: PATH PROGRAM... needed"
path=$1
shift
for program in "$@"; do
    if [ ! -f "$program" ] || [ ! -r "$program" ]; then
        fail "$program: missing or unreadable"
        continue
    fi
    grep -qaF -e "$path" "$program"
    case $? in
    0) fail "$program holds $path" ;;
    1) ok "$program holds no build path" ;;
    *) fail "$program: grep could not read it" ;;
    esac
done
finish
