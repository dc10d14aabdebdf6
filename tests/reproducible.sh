#!/bin/sh
# reproducible.sh reprotest|nobody|debian13|same: the release packages of
# build/packages, as scripts/package made them from this tree, against the
# same commit packaged again. The three builds need nothing of the
# packages, so each is a row of its own that CTest starts at once, which
# leaves what it made in build/reproducible: twice by reprotest ("reprotest"),
# with every variation it makes by default (build path, file order, time,
# time zone, locale, umask, HOME, PATH, kernel personality, address
# randomisation, number of CPUs, host and domain name), in a fresh clone,
# with the toolchain named outright (ECHO5_TOOLCHAIN) as HOME varies; once
# by another user, nobody, run as root ("nobody"), in a clone on a tmpfs,
# the toolchain seen at another path; and once in a root of Debian 13
# ("debian13"), whose own CMake, tar, gzip, zip and dpkg build it there
# (the RPM packages and installers still by the release toolchain's
# rpmbuild and makensis). Then "same", once the packages and those are
# made: each build gave the same SHA256SUMS as this tree's (the comparison
# first handed a build with one package changed, which it must reject);
# SHA256SUMS itself lists exactly the files beside it, and sha256sum -c
# passes; and every Debian package's programs are hardened.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/lib.sh"
how=${1:-}
case $how in
reprotest | nobody | debian13 | same) ;;
*) stop "reproducible.sh reprotest|nobody|debian13|same: one way to build again, or the comparison, not \"$how\"" ;;
esac
work=$(scratch -d)
at_exit 'rm -rf "$work"'
chmod 755 "$work"
sums=$src/build/packages/SHA256SUMS
made=$src/build/reproducible
toolchain=$("$src/scripts/toolchain" --dir)

# skipped WHY: this build cannot be made here, which is said; the row is
# skipped (77), neither passed nor failed.
skipped() {
    echo "skipped: $1"
    trap - EXIT
    eval "$cleanups"
    exit 77
}

if [ "$how" = same ]; then
    [ -f "$sums" ] || stop "no $sums: scripts/package makes it first"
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
    # reprotest keeps no artifacts of a success, only their checksums.
    if [ ! -f "$made/reprotest.sum" ]; then
        fail "no $made/reprotest.sum: reproducible.sh reprotest makes it"
    elif [ "$(sha256sum <"$sums" | cut -c1-64)" = "$(cat "$made/reprotest.sum")" ]; then
        ok "reprotest's builds: the same SHA256SUMS as this tree's"
    else
        fail "reprotest's builds differ from scripts/package's in this tree"
    fi
    [ -f "$made/debian13.SHA256SUMS" ] || fail "no $made/debian13.SHA256SUMS: reproducible.sh debian13 makes it"
    [ ! -f "$made/debian13.SHA256SUMS" ] || same_sums "the Debian 13 root's build" "$made/debian13.SHA256SUMS" || true
    # Made only where nobody can build (as root).
    [ ! -f "$made/nobody.SHA256SUMS" ] || same_sums "nobody's build" "$made/nobody.SHA256SUMS" || true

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

# What is built again is the last commit, so this tree must be it.
[ -z "$(git -C "$src" status --porcelain --untracked-files=no)" ] ||
    stop "the tree differs from its last commit, which the other builds package: commit first"
# What an earlier run left is never taken for this one's.
mkdir -p "$made"
rm -f "$made/$how.sum" "$made/$how.SHA256SUMS"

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
    [ -s "$work/theirs" ] || stop "reprotest named no checksum of build/packages/SHA256SUMS" "$(tail -n 20 "$work/reprotest.log")"
    mv "$work/theirs" "$made/reprotest.sum"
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
        cp "$work/out/SHA256SUMS" "$made/nobody.SHA256SUMS"
        ok "nobody built the last commit's packages"
    elif [ "$(id -u)" = 0 ]; then
        skipped "nobody cannot run programs here (/ is mode $(stat -c %a /)), so no build as nobody"
    else
        skipped "building as another user takes root, so a normal user's run leaves that build out"
    fi
    ;;
debian13)
    sh "$src/tests/debian13-build.sh" "$src" "$work/debian13"
    cp "$work/debian13/SHA256SUMS" "$made/debian13.SHA256SUMS"
    ok "the Debian 13 root built the last commit's packages"
    ;;
esac
finish
