#!/bin/sh
# Packages the last commit twice, one after the other, in two clones that
# differ in path, umask, time zone and locale, and, run as root, in file
# system (a tmpfs) and user (nobody), and requires the same SHA256SUMS. Then
# checks a download against SHA256SUMS as a user would, and the hardening of
# every Debian package's programs.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

first=$work/first/echo5
git clone -q "$src" "$first"
(cd "$first" && umask 022 && TZ=UTC LANG=C.UTF-8 scripts/package >/dev/null)

# The second in a mount namespace of its own, where the tmpfs vanishes with
# it: the packages are copied out first.
second=$work/second/an/other/path/echo5-copy
mkdir -p "$work/second" "$work/out"
as_other=
# A root made in a private folder (a chroot unpacked under mktemp -d) can
# have a / that only root may enter, where nobody runs nothing.
if [ "$(id -u)" = 0 ] && setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
    as_other="setpriv --reuid=nobody --regid=nogroup --clear-groups"
    chown nobody:nogroup "$work/out"
elif [ "$(id -u)" = 0 ]; then
    echo "note: nobody cannot run programs here (/ is mode $(stat -c %a /)), so the second build runs as root"
fi
# The release toolchain is seen there at another path, one the other user
# can reach.
toolchain=$("$src/scripts/toolchain" --dir)
script='
    tc=$5
    if [ "$(id -u)" = 0 ]; then
        mount -t tmpfs tmpfs "$0" && mkdir "$0/toolchain" && mount --bind "$5" "$0/toolchain" || exit 1
        tc=$0/toolchain
    fi
    git clone -q "$1" "$2" && chown -R --reference="$3" "$2"
    cd "$2" && umask 002 && TZ=XYZ-14 LANG=de_DE.UTF-8 HOME=$0 ECHO5_TOOLCHAIN=$tc $4 scripts/package >/dev/null &&
        cp -p build/packages/* "$3"'
if [ "$(id -u)" = 0 ]; then
    unshare -m sh -c "$script" "$work/second" "$src" "$second" "$work/out" "$as_other" "$toolchain"
else
    sh -c "$script" "$work/second" "$src" "$second" "$work/out" "" "$toolchain"
fi

if ! cmp -s "$first/build/packages/SHA256SUMS" "$work/out/SHA256SUMS"; then
    echo "FAIL packages differ between two builds of the same commit:" >&2
    diff "$first/build/packages/SHA256SUMS" "$work/out/SHA256SUMS" >&2 || true
    exit 1
fi
echo "ok   $(wc -l <"$work/out/SHA256SUMS") packages the same, byte for byte, from two builds"

(cd "$work/out" && sha256sum --quiet -c SHA256SUMS) || { echo "FAIL sha256sum -c" >&2; exit 1; }
echo "ok   sha256sum -c SHA256SUMS"

for deb in "$work"/out/*.deb; do
    rm -rf "$work/deb"
    dpkg-deb -x "$deb" "$work/deb"
    sh "$src/tests/hardened.sh" "$work/deb/usr/bin/echo5" "$work/deb/usr/bin/PAUSE" >&2 ||
        { echo "FAIL $(basename "$deb"): its programs lack a protection" >&2; exit 1; }
done
echo "ok   every Debian package's programs: PIE, stack protector, RELRO"
echo "reproducible: 3 passed, 0 failed"
