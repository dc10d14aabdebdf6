#!/bin/sh
# rejects.sh PATTERN COMMAND...: a check handed a bad subject must reject
# it, and say so its own way. Passes only if COMMAND exits non-zero and one
# of the lines it wrote on standard error starts with FAIL and matches
# PATTERN (an extended regular expression). CTest's WILL_FAIL cannot say
# this: with PASS_REGULAR_EXPRESSION it inverts the match too, so a check
# that printed its FAIL line and exited 0 would pass.
set -u
. "$(dirname "$0")/lib.sh"
[ $# -gt 1 ] || stop "rejects.sh: PATTERN COMMAND... needed"
pattern=$1
shift
err=$(scratch)
at_exit 'rm -f "$err"'
"$@" 2>"$err"
status=$?
# The check's own words first, as they came.
cat "$err" >&2
said=$(grep -E '^FAIL' "$err" | grep -E -e "$pattern" | head -n 1)
if [ "$status" = 0 ]; then
    fail "$1 accepted the bad subject (exit 0)"
elif [ -z "$said" ]; then
    fail "$1 exited $status but said no FAIL line matching: $pattern"
else
    ok "rejected, exit $status: $said"
fi
finish
