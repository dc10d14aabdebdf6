#!/bin/sh
# steps-named.sh [TEST [DOC]]: every step of the test command TEST (by
# default scripts/test), each a call of its functions check and step,
# alone or side by side ("side check", "side step"), has its line in the
# list of steps of DOC (by default docs/testing.md), a line that starts
# "- `NAME`:", and that list names no step TEST does not run; so a step
# added to the command without its line, or left in the guide once gone,
# fails.
set -u
. "$(dirname "$0")/lib.sh"
top=$(cd "$(dirname "$0")/.." && pwd)
test=${1:-$top/scripts/test}
doc=${2:-$top/docs/testing.md}
for f in "$test" "$doc"; do
    [ -r "$f" ] || stop "$f: no such file"
done
run=$(sed -n 's/^\(side \)\{0,1\}\(check\|step\) \([A-Za-z0-9_-]*\) .*/\3/p' "$test")
[ -n "$run" ] || stop "$test: no check or step calls"
named=$(sed -n 's/^- `\([A-Za-z0-9_-]*\)`: .*/\1/p' "$doc")
name=$(basename "$doc")
work=$(mktemp -d)
at_exit 'rm -rf "$work"'
printf '%s\n' "$run" >"$work/run"
printf '%s\n' "$named" >"$work/named"
if [ "$run" = "$named" ]; then
    ok "$name: a line for each of the $(echo "$run" | wc -l) steps of $(basename "$test"), in its order"
else
    fail "$name: its list of steps is not those $(basename "$test") runs, in order:" \
        "$(diff "$work/run" "$work/named" | sed -n 's/^</runs, not named:/p; s/^>/named, not run:/p')"
fi
finish
