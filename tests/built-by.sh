#!/bin/sh
# built-by.sh VERSION PROGRAM...: every program given was built by the
# Debian GCC of that package version, and by no other: each line its
# compiler notes (the .comment section) hold for a GCC names that one, and
# there is at least one. A program linked with another compiler's start-up
# files or libraries carries that compiler's line as well.
set -u
. "$(dirname "$0")/lib.sh"
[ $# -gt 1 ] || stop "built-by.sh: VERSION PROGRAM... needed"
want="GCC: (Debian $1)"
shift
for program in "$@"; do
    notes=$(readelf -p .comment "$program" 2>&1) || { fail "$program: no compiler notes to read" "$notes"; continue; }
    gcc=$(printf '%s\n' "$notes" | sed -n 's/^ *\[ *[0-9a-f]*\] *\(GCC: .*\)/\1/p' | sort -u)
    [ -n "$gcc" ] || { fail "$program: no GCC named in its compiler notes" "$notes"; continue; }
    others=$(printf '%s\n' "$gcc" | grep -vF "$want")
    if [ -z "$others" ]; then
        ok "$program: built by $want alone"
    else
        fail "$program: built by $others, not $want"
    fi
done
finish
