#!/bin/sh
# steps-named.sh BUILD [DOC]: every row of the whole run (label "run") that
# CTest lists in the build BUILD has its line in the list of steps of DOC
# (by default docs/testing.md), a line that starts "- `NAME`:", where NAME
# is the row's name or what its name starts with before a ":" or a "." (a
# family of rows, as "setup" for "setup:win64:..."), in the order CTest
# lists them; and that list names nothing no row is. So a row added without
# its line, or a line left in the guide once its row is gone, fails.
set -u
. "$(dirname "$0")/lib.sh"
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || stop "steps-named.sh: BUILD [DOC] needed"
build=$1
doc=${2:-$top/docs/testing.md}
[ -r "$doc" ] || stop "$doc: no such file"
work=$(scratch -d)
at_exit 'rm -rf "$work"'
ctest --test-dir "$build" -N -L '^run$' >"$work/listed" 2>&1 || stop "ctest could not list the rows of $build" "$(cat "$work/listed")"
sed -n 's/^ *Test *#[0-9]*: //p' "$work/listed" >"$work/rows"
[ -s "$work/rows" ] || stop "$build: no rows labelled run"
sed -n 's/^- `\([A-Za-z0-9_.:-]*\)`: .*/\1/p' "$doc" >"$work/named"
name=$(basename "$doc")
# Each row as the line that names it: itself, or the first named family
# it belongs to; one named by no line is said as it is.
awk 'NR == FNR { named[NR] = $0; n = NR; next }
    { for (i = 1; i <= n; i++) {
          f = named[i]
          if ($0 == f || substr($0, 1, length(f) + 1) == f ":" || substr($0, 1, length(f) + 1) == f ".") { print f; next }
      }
      print }' "$work/named" "$work/rows" | awk '$0 != last { print; last = $0 }' >"$work/run"
if cmp -s "$work/run" "$work/named"; then
    ok "$name: a line for each of the $(wc -l <"$work/run") steps of the run, $(wc -l <"$work/rows") rows, in CTest's order"
else
    fail "$name: its list of steps is not those the build runs, in order:" \
        "$(diff "$work/run" "$work/named" | sed -n 's/^</runs, not named:/p; s/^>/named, not run:/p')"
fi
finish
