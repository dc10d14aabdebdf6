#!/bin/sh
# blind.sh SOURCE BUILD [CONFIG]: a check that returns before it looks must
# not pass. Each check of the tree at SOURCE (every shell script that
# sources tests/lib.sh or runs tests/rejects.sh, tracked or new, so that a
# check added later is among them)
# is copied blind, with "exit 0" after its first line, and every caller of
# it is seen to refuse the copy: each row of the CTest build BUILD whose
# command runs it, run again with the copy in its place and judged as CTest
# judges it (tests/blind-rows.cmake), and each step of scripts/test that
# runs it, which must do so through that script's own rule, its function
# "check" (alone or side by side), run here on the copy.
set -u
. "$(dirname "$0")/lib.sh"
[ $# -ge 2 ] || stop "blind.sh: SOURCE BUILD [CONFIG] needed"
src=$1
build=$2
config=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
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
    -P "$here/blind-rows.cmake" || stop "blind-rows.cmake could not run the rows"

# scripts/test's rule, as it is written there.
rule=$(sed -n '/^check() {$/,/^}$/p' scripts/test)
[ -n "$rule" ] || fail "scripts/test has no function check() to run the checks through"

tab=$(printf '\t')
while read -r f; do
    name=$(sed -n 's/^check_name=\([A-Za-z0-9_.-]*\)$/\1/p' "$f" | head -n 1)
    [ -n "$name" ] || name=$(basename "$f" .sh)
    callers=0
    while IFS=$tab read -r verdict check row why; do
        [ "$check" = "$f" ] || continue
        callers=$((callers + 1))
        if [ "$verdict" = refused ]; then
            ok "$f made blind: row $row refuses it"
        else
            fail "$f made blind: row $row accepts it ($why)"
        fi
    done <"$work/rows"
    grep -nE "(^|[[:space:]])$f([[:space:]]|\$)" scripts/test | grep -vE '^[0-9]+:[[:space:]]*#' >"$work/steps"
    while IFS=: read -r line step; do
        callers=$((callers + 1))
        if ! printf '%s\n' "$step" | grep -qE "^[[:space:]]*(side )?check $name $f([[:space:]]|\$)"; then
            fail "scripts/test:$line runs $f other than as \"check $name $f\" (or side by side, \"side check $name $f\")" "$step"
        elif [ -n "$rule" ] && (eval "$rule" && check "$name" sh "$work/blind/$f") >"$work/out" 2>&1; then
            fail "$f made blind: scripts/test:$line accepts it" "$(cat "$work/out")"
        else
            ok "$f made blind: scripts/test:$line refuses it"
        fi
    done <"$work/steps"
    # Some run only in a build for every machine, or only with the packages.
    [ "$callers" -gt 0 ] || echo "--   $f: no row of this build runs it, nor scripts/test"
done <"$work/checks"
finish
