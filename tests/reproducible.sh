#!/bin/sh
# reproducible.sh reprotest|nobody|debian13|sums: the release packages of
# build/packages, as scripts/package made them from this tree, against the
# same commit packaged again, one way a run (each a row of its own, which
# CTest runs side by side): twice by reprotest,
# with every variation it makes by default (build path, file order, time,
# time zone, locale, umask, HOME, PATH, kernel personality, address
# randomisation, number of CPUs, host and domain name), in a fresh clone,
# with the toolchain named outright (ECHO5_TOOLCHAIN) as HOME varies; once
# by another user (nobody), run as root, in a clone on a tmpfs, the
# toolchain seen at another path; and once in a root of Debian 13, whose
# own CMake, tar, gzip, zip and dpkg build it there (the RPM packages and
# installers still by the release toolchain's rpmbuild and makensis). Each
# build must give the same SHA256SUMS. With "sums", SHA256SUMS itself: it
# lists exactly the files beside it, and sha256sum -c passes; and the
# hardening of every Debian package's programs. Each run first hands the
# comparison a build with one package changed, which it must reject.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/lib.sh"
how=${1:-}
case $how in
reprotest | nobody | debian13 | sums) ;;
*) stop "reproducible.sh reprotest|nobody|debian13|sums: one way to build again, not \"$how\"" ;;
esac
work=$(mktemp -d)
at_exit 'rm -rf "$work"'
chmod 755 "$work"
sums=$src/build/packages/SHA256SUMS
[ -f "$sums" ] || stop "no $sums: scripts/package makes it first"
toolchain=$("$src/scripts/toolchain" --dir)

# same_sums WHAT SUMS: the SHA256SUMS of a build, against the tree's own.
same_sums() {
    if cmp -s "$sums" "$2"; then
        ok "$1: the same $(wc -l <"$2") packages, byte for byte"
    else
        fail "$1 differ from scripts/package's in this tree:" "$(diff "$sums" "$2")"
        return 1
    fi
}
# A build whose one package has other bytes must not pass for the same.
sed '1{s/^0/x/; s/^[1-9a-f]/0/; s/^x/1/}' "$sums" >"$work/changed"
if (same_sums "a build with one package changed" "$work/changed") >/dev/null 2>"$work/err"; then
    fail "a build with one package changed passed for the same"
elif grep -q '^FAIL a build with one package changed differ' "$work/err"; then
    ok "a build with one package changed is told apart"
else
    fail "a build with one package changed failed without saying so" "$(cat "$work/err")"
fi

if [ "$how" = sums ]; then
    cd "$src/build/packages"
    beside=$(for f in *; do [ "$f" = SHA256SUMS ] || echo "$f"; done | LC_ALL=C sort)
    if [ "$beside" != "$(sed 's/^[0-9a-f]*  //' SHA256SUMS | LC_ALL=C sort)" ]; then
        fail "SHA256SUMS lists other files than those beside it"
    elif ! sha256sum --quiet -c SHA256SUMS >"$work/sums" 2>&1; then
        fail "sha256sum -c SHA256SUMS" "$(cat "$work/sums")"
    else
        ok "SHA256SUMS: every file beside it, no other, and sha256sum -c passes"
    fi

    for deb in *.deb; do
        rm -rf "$work/deb"
        dpkg-deb -x "$deb" "$work/deb"
        if sh "$src/tests/hardened.sh" "$work/deb/usr/bin/echo5" "$work/deb/usr/bin/PAUSE" >"$work/hardened" 2>&1; then
            ok "$deb: its programs are PIEs with a stack protector and RELRO"
        else
            fail "$deb: its programs lack a protection" "$(grep -e '^FAIL' "$work/hardened")"
        fi
    done
    finish
fi

# What was packaged here is compared only if it is the last commit.
[ -z "$(git -C "$src" status --porcelain --untracked-files=no)" ] ||
    stop "the tree differs from its last commit, which the other builds package: commit first"

case $how in
reprotest)
    # reprotest's copy of the tree is where it varies the file order, so
    # the packages are packed again inside it; the toolchain is named
    # outright, as HOME varies. reprotest varies the host and domain names
    # in a user namespace of its own, which a process in a chroot cannot
    # make; there it says so and that variation is left out.
    git clone -q "$src" "$work/clone"
    vary=
    if ! unshare -r --uts true 2>/dev/null; then
        echo "note: no user namespace here (a chroot?), so reprotest leaves the host name as it is"
        vary=--vary=-domain_host
    fi
    # The file order is varied through disorderfs, a FUSE file system.
    if ! { [ -c /dev/fuse ] && [ -r /dev/fuse ] && [ -w /dev/fuse ]; }; then
        echo "note: /dev/fuse is not usable here, so reprotest leaves the file order as it is"
        vary="${vary:---vary=}${vary:+,}-fileordering"
    fi
    status=0
    # shellcheck disable=SC2086 # no word, or one
    (cd "$work/clone" && ECHO5_TOOLCHAIN=$toolchain reprotest $vary -s . scripts/package 'build/packages/*') \
        >"$work/reprotest.log" 2>&1 || status=$?
    # reprotest's status tells the outcomes apart: 0, the same; 1, builds
    # that differ, with diffoscope's report of how above; anything else, a
    # build that failed (125, its traceback) or reprotest refusing its
    # arguments.
    if [ "$status" = 0 ] && grep -q '^Reproduction successful$' "$work/reprotest.log"; then
        ok "reprotest with its default variations${vary:+ but ${vary#--vary=}}: Reproduction successful"
    elif [ "$status" = 1 ]; then
        stop "reprotest: two builds of the last commit differ; diffoscope's report:" \
            "$(tail -n 60 "$work/reprotest.log")"
    else
        stop "reprotest could not build the last commit (status $status), so nothing was compared:" \
            "$(grep -v '^    ' "$work/reprotest.log" | tail -n 30)"
    fi
    # It keeps no artifacts of a success, only their checksums.
    sed -n 's|^\([0-9a-f]\{64\}\)  \./build/packages/SHA256SUMS$|\1|p' "$work/reprotest.log" >"$work/theirs"
    sha256sum <"$sums" | cut -c1-64 >"$work/ours"
    if cmp -s "$work/ours" "$work/theirs"; then
        ok "reprotest's builds: the same SHA256SUMS as this tree's"
    else
        fail "reprotest's builds differ from scripts/package's in this tree"
    fi
    ;;
nobody)
    # Another user, in a mount namespace of its own, on a tmpfs that
    # vanishes with it (its HOME and TMPDIR too, as the caller's may be
    # closed to it; the packages are copied out first), with the release
    # toolchain seen at a path that user can reach. A root made in a
    # private folder (a chroot unpacked under mktemp -d) can have a / that
    # only root may enter, where nobody runs nothing; that is said and the
    # user left alone.
    if [ "$(id -u)" = 0 ] && setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
        mkdir -p "$work/other" "$work/out"
        chown nobody:nogroup "$work/out"
        unshare -m sh -c '
            mount -t tmpfs tmpfs "$0" && mkdir "$0/toolchain" && mount --bind "$3" "$0/toolchain" || exit 1
            git clone -q "$1" "$0/echo5" && chown -R nobody:nogroup "$0/echo5" &&
                cd "$0/echo5" && HOME=$0 TMPDIR=$0 ECHO5_TOOLCHAIN=$0/toolchain \
                setpriv --reuid=nobody --regid=nogroup --clear-groups scripts/package >/dev/null &&
                cp -p build/packages/* "$2"' "$work/other" "$src" "$work/out" "$toolchain" >&2
        same_sums "nobody's build" "$work/out/SHA256SUMS" || true
    elif [ "$(id -u)" = 0 ]; then
        echo "note: nobody cannot run programs here (/ is mode $(stat -c %a /)), so no build as nobody"
    else
        echo "note: building as another user takes root, so a normal user's run leaves that build out"
    fi
    ;;
debian13)
    sh "$src/tests/debian13-build.sh" "$src" "$work/debian13"
    same_sums "the Debian 13 root's build" "$work/debian13/SHA256SUMS" || true
    ;;
esac
finish
