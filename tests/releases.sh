#!/bin/sh
# releases.sh [--release RELEASE-ARCH] [PACKAGES_DIR]: each Debian package
# of PACKAGES_DIR (by default build/packages) against every Debian release
# that has its machine, and each Ubuntu release that is said to have it, as
# tests/releases.list lists them, or only the one named. Its Depends must be
# the newest glibc its programs ask for, and hold against the release's own
# libc6. On this machine's two, amd64 and i386, it is installed with apt in
# a minimal root of the release, run from a pipe and on a terminal, removed
# and purged again, each leaving the root as it was; the others' programs
# run under qemu-user with the release's C library. Then packaging/buildflags
# against Debian 11's own dpkg-buildflags, and, in a full run, bad packages
# that the checks above must reject: one whose Depends is too low, one that
# leaves a file behind, one that asks for more than Ubuntu 20.04 has.
# releases.sh roots: only makes the roots, for the dependency script to
# cache them ahead of time, a root of Debian 13 with what scripts/deps
# installs for packaging in it, and one of Debian 11 with dpkg-dev.
# releases.sh package SOURCE OUT: SOURCE's last commit packaged in a fresh
# copy of that Debian 13 root, with this machine's release toolchain seen
# in there, and the packages copied to OUT.
#
# Root or any user runs it: the roots are tests/roots.sh's, made, entered
# and deleted in a user namespace where the caller is not root. They and
# the C libraries are fetched once, from the mirror this machine's apt
# uses, and kept in roots/ and libc/ of ${XDG_CACHE_HOME:-$HOME/.cache}/echo5;
# each run starts from a fresh copy of a root and deletes it after.
set -eu
# Nothing here reads the caller's input: apt, dpkg and the programs get none.
exec </dev/null
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/lib.sh"
only=
if [ "${1:-}" = --release ]; then
    only=$2
    shift 2
fi
cache=${XDG_CACHE_HOME:-$HOME/.cache}/echo5

# Release, Debian's name for the machine, and how the package is tried
# there, from tests/releases.list.
releases=$(awk '!/^#/ && NF { print $1, $4, $5 }' "$src/tests/releases.list")
# A run typed into a pipe: PAUSE finds the end of its input and returns.
expected='hello\nPress any key to continue . . . \n'

# need TOOL PACKAGE: stops unless TOOL, from the Debian package PACKAGE,
# is installed.
need() {
    command -v "$1" >/dev/null || stop "$1 is missing: install the Debian package $2"
}

# The terminal check's root ends within its time limit; what is left after
# that stays for a look.
cleanup() {
    [ -z "${pty_job:-}" ] || wait "$pty_job" || true
    left=$(root_leftovers "$work")
    # shellcheck disable=SC2086 # a word a mount or process
    [ -z "$left" ] || { echo "releases: $work left in place, in use:" $left >&2; return; }
    root_remove "$work"
}

# need_mirror RELEASE: sets $mirror to the first one this machine's apt
# reads, or stops if it does not serve RELEASE. Only asked when something
# is to be fetched, so a run from the cache needs no network.
need_mirror() {
    if [ -z "${mirror:-}" ]; then
        mirror=$("$src/scripts/mirror") || exit 1
    fi
    /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file "$mirror/dists/$1/Release" \
        "$work/Release" >/dev/null 2>&1 ||
        stop "cannot reach $1 on $mirror, the mirror of this machine's apt sources"
}

# The root this machine's packages are built again in, for any difference
# between releases to show: the newest release's, with what scripts/deps
# installs for packaging.
builder=trixie-amd64
make_builder() {
    # shellcheck disable=SC2046 # a word a package
    root_make "$builder-packaging" trixie amd64 $("$src/scripts/deps" --names package)
}

# package_in SOURCE OUT: SOURCE's last commit packaged in a fresh copy of
# the packaging root, the release toolchain lent to it.
package_in() {
    make_builder
    root=$work/builder
    root_unpack "$builder-packaging" "$root"
    git clone -q "$1" "$root/var/tmp/echo5"
    lend=$("$src/scripts/toolchain" --dir)
    in_root 1800 "$root" sh -c 'cd /var/tmp/echo5 && ECHO5_TOOLCHAIN=/toolchain scripts/package' \
        >"$work/log" 2>&1 || { tail -n 5 "$work/log" >&2; stop "scripts/package failed in the $builder root"; }
    lend=
    mkdir -p "$2"
    cp -p "$root"/var/tmp/echo5/build/packages/* "$2"
    left=$(root_leftovers "$root")
    [ -z "$left" ] || stop "$builder: still in use in its root: $left"
    root_remove "$root"
}

# Every missing root at once, as each mostly waits on the mirror; with
# "all", the packaging and build-flags roots too.
make_roots() {
    jobs=
    for name in $(echo "$releases" | awk '$3 == "root" { print $1 "-" $2 }'); do
        [ ! -f "$roots/$name.tar" ] || continue
        root_make "$name" "${name%-*}" "${name#*-}" &
        jobs="$jobs $!"
    done
    if [ "${1:-}" = all ]; then
        make_builder &
        jobs="$jobs $!"
        make_flags_root &
        jobs="$jobs $!"
    fi
    for job in $jobs; do wait "$job" || stop "a root could not be made"; done
}

# fetch_libc RELEASE ARCH: sets $libc to the cached libc6 package of the
# release for the machine, fetched with an apt of its own that knows
# nothing of this machine's packages, sources or pins.
fetch_libc() {
    release=$1 arch=$2
    dir=$cache/libc/$release-$arch
    libc=$(ls "$dir"/libc6_*.deb 2>/dev/null | head -n 1)
    [ -z "$libc" ] || return 0
    need_mirror "$release"
    apt=$dir/apt
    mkdir -p "$apt/state/lists/partial" "$apt/cache/archives/partial"
    printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
        "$mirror" "$release" "$roots_keyring" >"$apt/list.sources"
    set -- -q -o Dir::Etc::sourcelist="$apt/list.sources" -o Dir::Etc::sourceparts=- \
        -o Dir::Etc::preferences=/dev/null -o Dir::Etc::preferencesparts=- \
        -o Dir::State="$apt/state" -o Dir::Cache="$apt/cache" -o Dir::State::status=/dev/null \
        -o APT::Architecture="$arch" -o APT::Architectures="$arch" -o APT::Sandbox::User=root
    if ! apt-get "$@" update >"$apt/log" 2>&1 || ! (cd "$dir" && apt-get "$@" download libc6) >>"$apt/log" 2>&1; then
        cat "$apt/log" >&2
        stop "cannot fetch libc6 of $release for $arch"
    fi
    rm -rf "$apt"
    libc=$(ls "$dir"/libc6_*.deb)
}

# What an install and a removal could leave behind, in /etc, /var, /opt and
# /usr: each entry's type, mode and owner, each file's size and contents,
# each link's target. Not a directory's size, which the file system grows
# and never shrinks; and not what apt and dpkg keep of their own, their
# status, logs and caches, which a removal rightly changes.
root_listing() {
    # shellcheck disable=SC2016 # the inner shell expands them
    root_run sh -c '
        cd "$1" || exit 1
        own="-path var/lib/dpkg -o -path var/lib/apt -o -path var/cache/apt -o -path var/cache/debconf
            -o -path var/log/apt -o -path var/log/dpkg.log -o -path var/log/alternatives.log"
        find etc var opt usr \( $own \) -prune -o \
            \( -type d -printf "%y %m %U:%G %p\n" -o -printf "%y %m %U:%G %s %p %l\n" \) | LC_ALL=C sort &&
            find etc var opt usr \( $own \) -prune -o -type f -exec sha256sum {} + | LC_ALL=C sort -k 2' sh "$1"
}

# same FILE: the bytes of a run, in FILE, are those a user must see.
same() {
    [ "$(od -c <"$1")" = "$(printf "$expected" | od -c)" ]
}

# depends WHAT DEB VERSION: DEB's Depends is the newest glibc its programs
# ask for, and every versioned libc6 clause of it holds for VERSION, the
# libc6 of the release WHAT names.
depends() {
    want=$(dpkg-deb -f "$2" Depends)
    rm -rf "$work/floor"
    dpkg-deb -x "$2" "$work/floor"
    floor=$(sh "$src/tests/glibc-floor.sh" "$work/floor/usr/bin/echo5" "$work/floor/usr/bin/PAUSE" 2>&1) ||
        { fail "$1: no glibc version read from its programs" "$floor"; return; }
    bad=
    if [ "$want" != "libc6 (>= $floor)" ]; then
        fail "$1: Depends is \"$want\", but its programs ask for libc6 (>= $floor)"
        bad=yes
    fi
    clauses=$(echo "$want" | tr ',' '\n' | sed -n 's/^ *libc6 *(\([<>=]*\) *\([^ )]*\)).*/\1 \2/p')
    [ -n "$clauses" ] || { fail "$1: Depends names no libc6 version" "Depends: $want"; return; }
    echo "$clauses" | while read -r op version; do
        dpkg --compare-versions "$3" "$op" "$version" || exit 1
    done || { fail "$1: Depends: $want, but its libc6 is $3"; return; }
    [ -n "$bad" ] || ok "$1: libc6 $3 meets Depends: $want, the newest glibc its programs ask for"
}

# key_check WHAT ROOT: PAUSE on a terminal of the root's own script(1),
# typed at through a pipe held open until the end, so no end of input
# reaches it as a key. It must still wait a second after its prompt, return
# once a key comes, and leave the settings as they were; one that waits on
# after the key is ended by in_root's time limit.
key_check() {
    rm -f "$2/var/tmp/before" "$2/var/tmp/after" "$work/keys"
    mkfifo "$work/keys"
    in_root 30 "$2" script -qec 'stty -g >/var/tmp/before; PAUSE; s=$?; stty -g >/var/tmp/after; exit $s' \
        /dev/null <"$work/keys" >"$work/tty" 2>&1 &
    pty_job=$!
    exec 3>"$work/keys"
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        ! grep -q 'Press any key' "$work/tty" || break
        sleep 1
    done
    sleep 1
    why=
    if ! kill -0 "$pty_job" 2>/dev/null || [ -e "$2/var/tmp/after" ]; then
        why="returned without a key"
    else
        printf x >&3
    fi
    status=0
    wait "$pty_job" || status=$?
    pty_job=
    exec 3>&-
    [ -n "$why" ] || why=$(after_key "$2" "$status")
    if [ -n "$why" ]; then
        fail "$1: on a terminal, PAUSE $why; the terminal showed:" "$(sed -n l "$work/tty" | head -n 6)"
    else
        ok "$1: on a terminal, PAUSE waits for a key, then leaves stty -g as it was"
    fi
    rm -f "$2/var/tmp/before" "$2/var/tmp/after"
}

# after_key ROOT STATUS: what was wrong with PAUSE once it had its key and
# ended with STATUS, if anything.
after_key() {
    if [ ! -e "$1/var/tmp/after" ]; then
        echo "still waited after a key, until killed"
    elif [ "$2" != 0 ]; then
        echo "ended with status $2"
    elif ! cmp -s "$1/var/tmp/before" "$1/var/tmp/after"; then
        echo "changed stty -g from $(cat "$1/var/tmp/before") to $(cat "$1/var/tmp/after")"
    fi
}

# in_release RELEASE ARCH DEB: the package installed, run and removed in a
# fresh copy of the release's root. Nothing of the root may stay mounted
# or running once its checks are done.
in_release() {
    what="$1 $2"
    root=$work/root
    root_unpack "$1-$2" "$root"
    depends "$what" "$3" "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Version}' libc6)"
    root_listing "$root" >"$work/root.before"
    name=$(basename "$3")
    # Installed twice: removed the first time, purged the second, since a
    # removed package with no configuration left is gone from dpkg.
    for how in remove purge; do
        in_root 300 "$root" sh -c 'cd /tmp && cat >"$0" && apt-get install -y "./$0"' "$name" <"$3" \
            >"$work/log" 2>&1 || { fail "$what: apt-get install -y ./$name" "$(tail -n 5 "$work/log")"; break; }
        ok "$what: apt-get install -y ./$name"
        if [ "$how" = remove ]; then
            in_root 30 "$root" sh -c "printf 'h e l l o' | echo5" >"$work/out" 2>&1 || true
            if same "$work/out"; then
                ok "$what: printf 'h e l l o' | echo5 writes hello, the prompt and a line end"
            else
                fail "$what: printf 'h e l l o' | echo5 wrote:" "$(sed -n l "$work/out" | head -n 6)"
            fi
            key_check "$what" "$root"
        fi
        if ! in_root 300 "$root" apt-get "$how" -y echo5 >"$work/log" 2>&1; then
            fail "$what: apt-get $how -y echo5" "$(tail -n 5 "$work/log")"
        elif root_listing "$root" | diff "$work/root.before" - >"$work/diff"; then
            ok "$what: apt-get $how -y echo5 leaves /etc, /var, /opt and /usr as they were"
        else
            fail "$what: apt-get $how -y echo5 leaves the root changed" "$(head -n 10 "$work/diff")"
        fi
    done
    left=$(root_leftovers "$root")
    [ -z "$left" ] || stop "$what: still in use in its root: $left"
    root_remove "$root"
}

# with_libc RELEASE ARCH EMULATOR DEB: DEB's Depends against the release's
# libc6 package; then the package's programs
# run, unpacked, under it, with no library but that C library to find, and
# PAUSE through a wrapper that runs it the same way. Debian 13 moved the
# loader to /usr/lib; a root links /lib there, so its folder does too.
with_libc() {
    what="$1 $2"
    fetch_libc "$1" "$2"
    depends "$what" "$4" "$(dpkg-deb -f "$libc" Version)"
    lib=$work/libc-$1-$2
    bin=$work/deb-$2/usr/bin
    rm -rf "$lib" "$work/deb-$2"
    dpkg-deb -x "$libc" "$lib"
    [ -e "$lib/lib" ] || ln -s usr/lib "$lib/lib"
    dpkg-deb -x "$4" "$work/deb-$2"
    printf '#!/bin/sh\nexec timeout 20 %s -L "%s" "%s" "$@"\n' "$3" "$lib" "$bin/PAUSE" >"$work/PAUSE"
    chmod +x "$work/PAUSE"
    printf 'h e l l o' | PATH="$work:/usr/bin:/bin" timeout 30 "$3" -L "$lib" "$bin/echo5" >"$work/out" 2>&1 || true
    if same "$work/out"; then
        ok "$what: under $3 with its libc6, echo5 writes hello, the prompt and a line end"
    else
        fail "$what: under $3 with its libc6, echo5 wrote:" "$(sed -n l "$work/out" | head -n 6)"
    fi
}

# check RELEASE ARCH HOW...: each line of $releases in turn, with the
# machine's package; a release known by its C library alone is shown by
# Depends.
check() {
    while [ $# -ge 3 ]; do
        deb=$(ls "$packages"/echo5_*_"$2".deb 2>/dev/null | head -n 1)
        if [ -z "$deb" ]; then
            fail "$1 $2: no echo5_VERSION_$2.deb in $packages"
        elif [ "$3" = root ]; then
            in_release "$1" "$2" "$deb"
        elif [ "${3#glibc-}" != "$3" ]; then
            depends "$1 $2 (glibc ${3#glibc-}, not tried)" "$deb" "${3#glibc-}"
        else
            with_libc "$1" "$2" "$3" "$deb"
        fi
        shift 3
    done
}

# A copy of the Debian 11 root with dpkg-dev in it, to ask dpkg-buildflags;
# never the roots the packages are installed in, where dpkg-dev's
# dependencies would hide a Depends that lacks one.
flags_root=bullseye-amd64-dpkg-dev
make_flags_root() {
    root_make "$flags_root" bullseye amd64 dpkg-dev
}

# packaging/buildflags is what Debian 11's dpkg-buildflags says for each
# Debian machine of cmake/machines, but for the build-path map, which the
# build makes itself.
buildflags() {
    make_flags_root
    root=$work/flags
    root_unpack "$flags_root" "$root"
    want=$(grep -v '^#' "$src/packaging/buildflags")
    for m in $("$src/scripts/machine"); do
        arch=$("$src/scripts/machine" "$m" debian)
        [ -n "$arch" ] || continue
        got=$(in_root 60 "$root" sh -c 'cd /tmp && for v in CPPFLAGS CXXFLAGS LDFLAGS; do
                echo "$v=\"$(dpkg-architecture -a"$0" -c dpkg-buildflags --get $v 2>/dev/null)\""
            done' "$arch" | sed 's/ *-f[a-z-]*prefix-map=[^ "]*//g')
        if [ "$got" = "$want" ]; then
            ok "packaging/buildflags: Debian 11's dpkg-buildflags for $arch"
        else
            fail "packaging/buildflags differs from Debian 11's dpkg-buildflags for $arch:" "$got"
        fi
    done
    root_remove "$root"
}

# The checks above, each handed a package it must reject, in a run of its
# own on one release: one whose Depends asks for less than its programs
# need, one whose postinst leaves a file that no removal takes away, and
# one that asks for more than a release it is said to install on has.
bad_packages() {
    for fault in low-depends:amd64:bookworm leftover:amd64:bookworm high-depends:riscv64:focal; do
        arch=${fault#*:}
        release=${arch#*:}
        arch=${arch%:*}
        fault=${fault%%:*}
        deb=$(ls "$packages"/echo5_*_"$arch".deb 2>/dev/null | head -n 1)
        [ -n "$deb" ] || { fail "no $arch package to make the bad ones from"; continue; }
        d=$work/bad-$fault
        mkdir -p "$d/packages"
        dpkg-deb -R "$deb" "$d/deb"
        case $fault in
        low-depends)
            sed -i 's/^Depends: .*/Depends: libc6 (>= 2.2)/' "$d/deb/DEBIAN/control"
            pattern='Depends is "libc6 \(>= 2.2\)"' ;;
        high-depends)
            sed -i 's/^Depends: .*/Depends: libc6 (>= 2.36)/' "$d/deb/DEBIAN/control"
            pattern='Depends: libc6 \(>= 2.36\), but its libc6 is 2.31' ;;
        leftover)
            printf '#!/bin/sh\nset -e\nmkdir -p /var/lib/echo5\necho 1 >/var/lib/echo5/state\n' \
                >"$d/deb/DEBIAN/postinst"
            chmod 755 "$d/deb/DEBIAN/postinst"
            pattern='remove -y echo5 leaves the root changed' ;;
        esac
        dpkg-deb --root-owner-group -b "$d/deb" "$d/packages/$(basename "$deb")" >/dev/null
        if sh "$src/tests/rejects.sh" "$pattern" sh "$0" --release "$release-$arch" "$d/packages" \
            >"$d/log" 2>&1; then
            ok "$release $arch: a package with $fault is rejected: $(sed -n 's/^ok   rejected, //p' "$d/log")"
        else
            fail "$release $arch: a package with $fault is not rejected as it must be:" \
                "$(grep -e '^FAIL' -e 'passed,' "$d/log")"
        fi
    done
}

work=$(mktemp -d)
at_exit cleanup
. "$src/tests/roots.sh"
command -v mmdebstrap >/dev/null || stop "no mmdebstrap: install Debian's mmdebstrap"
if [ -n "$userns" ] && ! unshare $userns true 2>"$work/userns"; then
    stop "a normal user's roots need a user namespace with its subordinate ids, and unshare says: $(cat "$work/userns")"
fi

case ${1:-} in
roots)
    make_roots all
    ok "every root is in $roots"
    finish
    ;;
esac
make_roots
case ${1:-} in
package)
    package_in "$2" "$3"
    finish
    ;;
esac
for emulator in $(echo "$releases" | awk '$3 ~ /^qemu-/ { print $3 }' | sort -u); do
    need "$emulator" qemu-user
done
packages=${1:-$src/build/packages}
rows=$releases
[ -z "$only" ] || rows=$(echo "$releases" | awk -v r="$only" '$1 "-" $2 == r')
[ -n "$rows" ] || stop "no release $only in the list"
# shellcheck disable=SC2086 # one word a field
check $rows
[ -n "$only" ] || { buildflags; bad_packages; }
finish
