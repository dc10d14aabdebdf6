#!/bin/sh
# rejects.sh PATTERN COMMAND...: a check handed a bad subject must reject
# it, and say so its own way. Passes only if COMMAND exits non-zero and one
# of the lines it wrote on standard error starts with FAIL and matches
# PATTERN (an extended regular expression). CTest's WILL_FAIL cannot say
# this: with PASS_REGULAR_EXPRESSION it inverts the match too, so a check
# that printed its FAIL line and exited 0 would pass.
set -u
[ $# -gt 1 ] || { echo "rejects.sh: PATTERN COMMAND... needed" >&2; exit 2; }
pattern=$1
shift
err=$(mktemp)
trap 'rm -f "$err"' EXIT
"$@" 2>"$err"
status=$?
cat "$err" >&2
if [ "$status" = 0 ]; then
    echo "FAIL rejects.sh: $1 accepted the bad subject (exit 0)" >&2
    exit 1
fi
if ! grep -E '^FAIL' "$err" | grep -qE -e "$pattern"; then
    echo "FAIL rejects.sh: $1 exited $status but said no FAIL line matching: $pattern" >&2
    exit 1
fi
echo "ok   rejected, exit $status: $(grep -E '^FAIL' "$err" | grep -E -e "$pattern" | head -n 1)"
