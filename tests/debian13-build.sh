#!/bin/sh
# debian13-build.sh SOURCE OUT: the last commit of the clone SOURCE
# packaged by its scripts/package in a fresh copy of tests/roots.sh's
# Debian 13 packaging root, with this machine's release toolchain lent to
# it, and the packages copied to the folder OUT. tests/reproducible.sh
# compares them with this tree's, for any difference between releases to
# show. By root or any user.
set -eu
exec </dev/null
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/lib.sh"
[ $# -eq 2 ] || stop "debian13-build.sh SOURCE OUT: both are needed"
. "$src/tests/roots.sh"
root_make "$packaging_root"
root=$work/root
root_unpack "$packaging_root" "$root"
git clone -q "$1" "$root/var/tmp/echo5"
in_root --lend "$("$src/scripts/toolchain" --dir)" 1800 "$root" \
    sh -c 'cd /var/tmp/echo5 && ECHO5_TOOLCHAIN=/toolchain scripts/package' >"$work/log" 2>&1 ||
    { tail -n 5 "$work/log" >&2; stop "scripts/package failed in the $packaging_root root"; }
mkdir -p "$2"
cp -p "$root"/var/tmp/echo5/build/packages/* "$2"
ok "$packaging_root: scripts/package of the last commit, $(wc -l <"$2/SHA256SUMS") packages"
root_done "$packaging_root" "$root"
finish
