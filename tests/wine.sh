#!/bin/sh
# wine.sh start|stop WINESERVER WINEBOOT: a persistent wineserver for
# $WINEPREFIX, with the prefix booted once, so that each case starts quickly
# and quietly; stopped, the prefix is deleted, as it holds a copy of each of
# Wine's own DLLs (1.2 GiB), and the next run boots it anew in about 10 s.
# Wine's output goes to a log beside the prefix, not to CTest: a
# background process that kept CTest's pipe open would make CTest wait for
# it. The log is shown when a step fails.
set -e
log=$WINEPREFIX.log
fail() {
    echo "wine.sh: $1 failed; its output:" >&2
    cat "$log" >&2
    exit 1
}
case $1 in
start)
    mkdir -p "$WINEPREFIX"
    "$2" -k 2>/dev/null || true # one left over from an interrupted run
    "$2" -p </dev/null >"$log" 2>&1 || fail "$2 -p"
    "$3" -i </dev/null >>"$log" 2>&1 || fail "$3 -i"
    ;;
stop)
    "$2" -k 2>/dev/null || true
    "$2" -w 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    ;;
esac
