#!/bin/sh
# The release packages of build/packages, as scripts/package made them from
# this tree, against the same commit packaged again: twice by reprotest,
# with every variation it makes by default (build path, file order, time,
# time zone, locale, umask, HOME, PATH, kernel personality, address
# randomisation, number of CPUs, host and domain name); once by another
# user (nobody), run as root; and once in a root of Debian 13, whose own
# CMake, tar, gzip, zip and dpkg build it there. Each must give the same
# SHA256SUMS. Then SHA256SUMS itself: it lists exactly the files beside it,
# and sha256sum -c passes; and the hardening of every Debian package's
# programs.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
sums=$src/build/packages/SHA256SUMS
[ -f "$sums" ] || { echo "FAIL no $sums: scripts/package makes it first" >&2; exit 1; }
toolchain=$("$src/scripts/toolchain" --dir)
passed=0

# same WHAT SUMS: the SHA256SUMS of a build, against the tree's own.
same() {
    if ! cmp -s "$sums" "$2"; then
        echo "FAIL $1 differ from scripts/package's in this tree:" >&2
        diff "$sums" "$2" >&2 || true
        exit 1
    fi
    echo "ok   $1: the same $(wc -l <"$2") packages, byte for byte"
    passed=$((passed + 1))
}

# What was packaged here is compared only if it is the last commit.
if [ -n "$(git -C "$src" status --porcelain --untracked-files=no)" ]; then
    echo "FAIL the tree differs from its last commit, which the other builds package: commit first" >&2
    exit 1
fi

# reprotest's copy of the tree is where it varies the file order, so the
# packages are packed again inside it; the toolchain is named outright, as
# HOME varies.
# reprotest varies the host and domain names in a user namespace of its
# own, which a process in a chroot cannot make; there it says so and that
# variation is left out.
git clone -q "$src" "$work/clone"
vary=
if ! unshare -r --uts true 2>/dev/null; then
    echo "note: no user namespace here (a chroot?), so reprotest leaves the host name as it is"
    vary=--vary=-domain_host
fi
if ! (cd "$work/clone" && ECHO5_TOOLCHAIN=$toolchain reprotest $vary -s . scripts/package 'build/packages/*') \
    >"$work/reprotest.log" 2>&1 || ! grep -q '^Reproduction successful$' "$work/reprotest.log"; then
    grep -v '^    ' "$work/reprotest.log" | tail -n 30 >&2
    echo "FAIL reprotest: two builds of the last commit differ" >&2
    exit 1
fi
echo "ok   reprotest with its default variations: Reproduction successful"
passed=$((passed + 1))
# It keeps no artifacts of a success, only their checksums.
sed -n 's|^\([0-9a-f]\{64\}\)  \./build/packages/SHA256SUMS$|\1|p' "$work/reprotest.log" >"$work/theirs"
sha256sum <"$sums" | cut -c1-64 >"$work/ours"
cmp -s "$work/ours" "$work/theirs" ||
    { echo "FAIL reprotest's builds differ from scripts/package's in this tree" >&2; exit 1; }
echo "ok   reprotest's builds: the same SHA256SUMS as this tree's"
passed=$((passed + 1))

# Another user, in a mount namespace of its own, on a tmpfs that vanishes
# with it (the packages are copied out first), with the release toolchain
# seen at a path that user can reach. A root made in a private folder (a
# chroot unpacked under mktemp -d) can have a / that only root may enter,
# where nobody runs nothing; that is said and the user left alone.
if [ "$(id -u)" = 0 ] && setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
    mkdir -p "$work/other" "$work/out"
    chown nobody:nogroup "$work/out"
    unshare -m sh -c '
        mount -t tmpfs tmpfs "$0" && mkdir "$0/toolchain" && mount --bind "$3" "$0/toolchain" || exit 1
        git clone -q "$1" "$0/echo5" && chown -R nobody:nogroup "$0/echo5" &&
            cd "$0/echo5" && HOME=$0 ECHO5_TOOLCHAIN=$0/toolchain \
            setpriv --reuid=nobody --regid=nogroup --clear-groups scripts/package >/dev/null &&
            cp -p build/packages/* "$2"' "$work/other" "$src" "$work/out" "$toolchain"
    same "nobody's build" "$work/out/SHA256SUMS"
elif [ "$(id -u)" = 0 ]; then
    echo "note: nobody cannot run programs here (/ is mode $(stat -c %a /)), so no build as nobody"
fi

sh "$src/tests/releases.sh" package "$src" "$work/debian13"
same "the Debian 13 root's build" "$work/debian13/SHA256SUMS"

cd "$src/build/packages"
[ "$(LC_ALL=C ls | grep -vx SHA256SUMS)" = "$(sed 's/^[0-9a-f]*  //' SHA256SUMS | LC_ALL=C sort)" ] ||
    { echo "FAIL SHA256SUMS lists other files than those beside it" >&2; exit 1; }
sha256sum --quiet -c SHA256SUMS || { echo "FAIL sha256sum -c" >&2; exit 1; }
echo "ok   SHA256SUMS: every file beside it, no other, and sha256sum -c passes"
passed=$((passed + 1))

for deb in *.deb; do
    rm -rf "$work/deb"
    dpkg-deb -x "$deb" "$work/deb"
    sh "$src/tests/hardened.sh" "$work/deb/usr/bin/echo5" "$work/deb/usr/bin/PAUSE" >&2 ||
        { echo "FAIL $deb: its programs lack a protection" >&2; exit 1; }
done
echo "ok   every Debian package's programs: PIE, stack protector, RELRO"
passed=$((passed + 1))
echo "reproducible: $passed passed, 0 failed"
