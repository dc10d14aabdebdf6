#!/bin/sh
# row.sh NAME SECONDS COMMAND...: how CTest runs a check of tests/lib.sh's
# kind, and the one place its verdict is made. Exit 0 alone proves nothing:
# a check that returned before it looked exits 0 too. So the row passes
# only if COMMAND exits 0 and its last line is its own count, "NAME: N
# passed, 0 failed" with N at least 1. With NAME "-", COMMAND is no such
# check (a build, say) and its exit alone is the verdict.
#
# SECONDS is how long the check takes on an idle machine; it is given that
# times ECHO5_TEST_TIMEOUT_SCALE (10 where unset, as every other time limit
# of the tests), then sent SIGTERM, so that its own clean-up runs (lib.sh's
# at_exit: its Wine server stopped, its folders deleted) and the row fails
# saying so. Each row's CTest TIMEOUT, a little longer, is the last resort
# (tests/timeouts.cmake).
set -u
name=$1 idle=$2
shift 2
limit=$(awk -v n="$idle" -v f="${ECHO5_TEST_TIMEOUT_SCALE:-10}" 'BEGIN {
    if (f !~ /^[0-9]*\.?[0-9]+$/ || f <= 0) f = 10
    printf "%d\n", n * f + 0.999 }')
# In the test command's own folder where it names one, which goes with the
# run even when this is killed.
out=$(TMPDIR=${ECHO5_SCRATCH:-${TMPDIR:-}} mktemp)
trap 'rm -f "$out" "$out.status"' EXIT
# timeout makes the check a process group of its own and signals all of it.
{
    status=0
    timeout -k 10 "$limit" "$@" || status=$?
    echo "$status" >"$out.status"
} 2>&1 | tee "$out"
status=$(cat "$out.status")
last=$(tail -n 1 "$out")
if [ "$status" = 124 ]; then
    what=$name
    [ "$name" != - ] || what=$1
    echo "row.sh: $what ran past its time limit, $limit s ($idle s on an idle machine times ${ECHO5_TEST_TIMEOUT_SCALE:-10}), and was stopped" >&2
    exit 1
fi
if [ "$name" = - ]; then
    [ "$status" = 0 ] || echo "row.sh: exited $status" >&2
    exit "$status"
fi
# A check that cannot run here says why and exits 77, which CTest takes
# for a skip (SKIP_RETURN_CODE), neither pass nor fail.
if [ "$status" = 77 ] && printf '%s\n' "$last" | grep -q '^skipped: '; then
    exit 77
fi
if [ "$status" != 0 ] || ! printf '%s\n' "$last" | grep -qxE "$name: [1-9][0-9]* passed, 0 failed"; then
    echo "row.sh: $name exited $status, its last line \"$last\", not \"$name: N passed, 0 failed\"" >&2
    exit 1
fi
