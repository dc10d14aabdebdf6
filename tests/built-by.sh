# built-by.sh VERSION PROGRAM...: every program given was built by the
# Debian GCC of that package version, and by no other: each line its
# compiler notes (the .comment section) hold for a GCC names that one, and
# there is at least one. A program linked with another compiler's start-up
# files or libraries carries that compiler's line as well.
set -u
[ $# -gt 1 ] || { echo "built-by.sh: no program given" >&2; exit 2; }
want="GCC: (Debian $1)"
shift
status=0
for program in "$@"; do
    notes=$(readelf -p .comment "$program") || { echo "$program: no compiler notes to read"; status=1; continue; }
    gcc=$(printf '%s\n' "$notes" | sed -n 's/^ *\[ *[0-9a-f]*\] *\(GCC: .*\)/\1/p' | sort -u)
    [ -n "$gcc" ] || { echo "$program: no GCC named"; status=1; continue; }
    others=$(printf '%s\n' "$gcc" | grep -vF "$want")
    [ -z "$others" ] || { echo "$program: built by $others, not $want"; status=1; }
done
exit $status
