#!/bin/sh
# glibc-floor.sh PROGRAM...: the newest C library version the programs ask
# for, read from their version needs with readelf, apart from the build's
# own reckoning; packed relocations need 2.36, the first glibc to read
# them, which only GLIBC_ABI_DT_RELR shows. Fails where readelf cannot
# read a program or none asks for a version.
set -eu
[ $# -gt 0 ] || { echo "glibc-floor.sh: no program given" >&2; exit 2; }
needs=$(for p in "$@"; do readelf -VW "$p" || exit 1; done)
floor=$(printf '%s\n' "$needs" |
    sed -n 's/.*Name: GLIBC_\([0-9][0-9.]*\).*/\1/p; s/.*Name: GLIBC_ABI_DT_RELR.*/2.36/p' |
    sort -t . -k 1,1n -k 2,2n -k 3,3n | tail -n 1)
[ -n "$floor" ] || { echo "glibc-floor.sh: no GLIBC_ version asked for by $*" >&2; exit 1; }
echo "$floor"
