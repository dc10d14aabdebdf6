# shellcheck shell=sh
# lib.sh: how every check reports, sourced by each check script. A passed
# check says "ok   WHAT" on standard output; a failed one "FAIL WHAT" on
# standard error, with its evidence indented below; and however the script
# ends, its last line counts what ran: "NAME: N passed, N failed", with
# where it stopped when it could not go on. A script that ends early (by
# stop, by set -e or by a signal) is never a pass.
#
#   check_name=NAME  the name the closing line gives (default: the script's)
#   ok WHAT          one check passed
#   fail WHAT [EVIDENCE...]
#                    one check failed; the script goes on
#   stop WHAT [EVIDENCE...]
#                    one check failed and the rest cannot run: exits
#   at_exit COMMAND  COMMAND runs (as one string, by eval) before the
#                    closing line, however the script ends
#   finish           the closing line; exits 0 only if nothing failed
#   scratch [-d]     a new temporary file (or folder), in the test
#                    command's own folder where it names one
#                    (ECHO5_SCRATCH), which goes with the run however the
#                    run ends; in TMPDIR otherwise
#   scaled N         N, a time limit that only bounds a failure, times
#                    ECHO5_TEST_TIMEOUT_SCALE (10 where unset), as the C++
#                    tests scale theirs: a loaded machine must not fail
check_name=${check_name:-$(basename "$0" .sh)}
passed=0
failed=0
stopped=
finished=
cleanups=

ok() {
    echo "ok   $*"
    passed=$((passed + 1))
}

fail() {
    echo "FAIL $1" >&2
    shift
    [ $# -eq 0 ] || printf '%s\n' "$@" | sed 's/^/     /' >&2
    failed=$((failed + 1))
}

stop() {
    fail "$@"
    stopped=$1
    exit 1
}

at_exit() {
    cleanups="$1${cleanups:+; $cleanups}"
}

finish() {
    finished=yes
    exit 0
}

scratch() {
    TMPDIR=${ECHO5_SCRATCH:-${TMPDIR:-}} mktemp "$@"
}

scaled() {
    awk -v n="$1" -v f="${ECHO5_TEST_TIMEOUT_SCALE:-10}" 'BEGIN { if (f !~ /^[0-9]*\.?[0-9]+$/ || f <= 0) exit 1
        printf "%d\n", n * f + 0.999 }' ||
        stop "ECHO5_TEST_TIMEOUT_SCALE is \"$ECHO5_TEST_TIMEOUT_SCALE\", not a positive number"
}

# The one way out: cleanups first, then the count. An exit that finish did
# not make stopped the script, so it fails even if no check said FAIL.
check_exit() {
    status=$?
    # A stopped run signals a check twice (the test command, then the
    # timeout its row runs under): a second signal must not cut the
    # clean-up short.
    trap '' INT TERM HUP
    trap - EXIT
    [ -z "$cleanups" ] || eval "$cleanups" || true
    if [ -z "$finished" ]; then
        if [ -z "$stopped" ]; then
            fail "$check_name ended early, with status $status"
            stopped="status $status"
        fi
        echo "$check_name: $passed passed, $failed failed; stopped at: $stopped"
        [ "$status" != 0 ] || status=1
        exit "$status"
    fi
    echo "$check_name: $passed passed, $failed failed"
    [ "$failed" = 0 ] || exit 1
    exit 0
}
trap check_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
