#!/bin/sh
# blind.sh SOURCE BUILD [CONFIG]: a check that returns before it looks must
# not pass. Each check of the tree at SOURCE (every shell script that
# sources tests/lib.sh or runs tests/rejects.sh, tracked or new, so that a
# check added later is among them)
# is copied blind, with "exit 0" after its first line, and every row of
# the CTest build BUILD whose command runs it is seen to refuse the copy:
# each is written again with the copy in its place (tests/blind-rows.cmake)
# and run by CTest, which judges it as it judges the row.
set -u
. "$(dirname "$0")/lib.sh"
[ $# -ge 2 ] || stop "blind.sh: SOURCE BUILD [CONFIG] needed"
src=$1
build=$2
config=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(scratch -d)
at_exit 'rm -rf "$work"'
cd "$src" || stop "blind.sh: no folder $src"

if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
    git ls-files --cached --others --exclude-standard
else
    find . -path './build*' -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||'
fi | LC_ALL=C sort >"$work/files"
# A shell script (by its name or its first line) is a check if it reports
# through lib.sh, or hands its verdict to rejects.sh.
while read -r f; do
    [ -f "$f" ] || continue
    case $f in
    *.sh) ;;
    *) head -n 1 "$f" | grep -q '^#!.*[/ ]\(ba\|da\)\{0,1\}sh\b' || continue ;;
    esac
    grep -v '^[[:space:]]*#' "$f" | grep -qE '^\. .*lib\.sh"?$|rejects\.sh" ' && echo "$f"
done <"$work/files" >"$work/checks"
[ -s "$work/checks" ] || stop "no script of $src sources tests/lib.sh"
while read -r f; do
    mkdir -p "$work/blind/$(dirname "$f")"
    sed '1a exit 0' "$f" >"$work/blind/$f"
done <"$work/checks"

# The rows of the build that run a check, run again on the blind copy.
# shellcheck disable=SC2086 # one word an option
ctest --test-dir "$build" ${config:+-C "$config"} --show-only=json-v1 >"$work/tests.json" ||
    stop "ctest could not list the rows of $build"
mkdir "$work/cwd"
cmake -DJSON="$work/tests.json" -DSOURCE="$src" -DBLIND="$work/blind" \
    -DCHECKS="$(tr '\n' ';' <"$work/checks")" -DWORK="$work/cwd" -DOUT="$work/rows" \
    -P "$here/blind-rows.cmake" || stop "blind-rows.cmake could not write the rows"
ctest --test-dir "$work/rows" -j 4 >"$work/ctest.log" 2>&1 || true
ctest --test-dir "$work/rows" -N | sed -n 's/^ *Test *#[0-9]*: //p' >"$work/listed"
# CTest's list of the rows that failed, a line each, "NUMBER:NAME".
sed 's/^[0-9]*://' "$work/rows/Testing/Temporary/LastTestsFailed.log" >"$work/refused" 2>/dev/null || : >"$work/refused"

while read -r f; do
    callers=0
    while IFS= read -r row; do
        [ "${row%%>*}" = "$f" ] || continue
        callers=$((callers + 1))
        if grep -qxF -- "$row" "$work/refused"; then
            ok "$f made blind: row ${row#*>} refuses it"
        else
            fail "$f made blind: row ${row#*>} accepts it" "$(grep -A 3 -F -- "$row" "$work/ctest.log" | head -n 4)"
        fi
    done <"$work/listed"
    # Some run only in a build for every machine.
    [ "$callers" -gt 0 ] || echo "--   $f: no row of this build runs it"
done <"$work/checks"
finish
