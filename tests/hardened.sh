#!/bin/sh
# hardened.sh PROGRAM...: every program given is a position-independent
# executable with a stack protector and relocations made read-only after
# start-up, as hardening-check ($HARDENING_CHECK, or the one on PATH) reads
# them. Only those three of its lines count: the others are protections the
# build does not promise, and they differ between releases (Debian 13's asks
# x86-64 programs for arm64's branch protection), as do its options.
set -u
. "$(dirname "$0")/lib.sh"
[ $# -gt 0 ] || stop "hardened.sh: no program given"
tool=${HARDENING_CHECK:-hardening-check}
command -v "$tool" >/dev/null || stop "no $tool: install Debian's devscripts"
for program in "$@"; do
    if [ ! -f "$program" ] || [ ! -r "$program" ]; then
        fail "$program: missing or unreadable"
        continue
    fi
    # Its exit status speaks for the lines not asked for; another machine's
    # code it cannot disassemble, and says so on stderr.
    report=$("$tool" "$program" 2>/dev/null)
    for line in "Position Independent Executable: yes" "Stack protected: yes" \
        "Read-only relocations: yes"; do
        if printf '%s\n' "$report" | grep -qxF " $line"; then
            ok "$program: $line"
        else
            fail "$program: not \"$line\"" "$report"
        fi
    done
done
finish
