# hardened.sh PROGRAM...: every program given is a position-independent
# executable with a stack protector and relocations made read-only after
# start-up, as hardening-check ($HARDENING_CHECK, or the one on PATH) reads
# them. Only those three of its lines count: the others are protections the
# build does not promise, and they differ between releases (Debian 13's asks
# x86-64 programs for arm64's branch protection), as do its options.
set -u
[ $# -gt 0 ] || { echo "hardened.sh: no program given" >&2; exit 2; }
check=${HARDENING_CHECK:-hardening-check}
status=0
for program in "$@"; do
    if [ ! -f "$program" ] || [ ! -r "$program" ]; then
        echo "$program: missing or unreadable"
        status=1
        continue
    fi
    # Its exit status speaks for the lines not asked for; another machine's
    # code it cannot disassemble, and says so on stderr.
    report=$("$check" "$program" 2>/dev/null)
    for line in "Position Independent Executable: yes" "Stack protected: yes" \
        "Read-only relocations: yes"; do
        printf '%s\n' "$report" | grep -qxF " $line" || { echo "$program: not \"$line\""; status=1; }
    done
done
exit $status
