#!/bin/sh
# releases.sh [--release RELEASE-ARCH] [PACKAGES_DIR]: each Debian package
# of PACKAGES_DIR (by default build/packages) against every Debian release
# that has its machine, and each Ubuntu release that is said to have it, as
# tests/releases.list lists them, or only the one named. Its Depends must
# hold against the release's own libc6. On this machine's two, amd64 and i386, it is installed with apt in
# a minimal root of the release, run from a pipe and on a terminal, removed
# and purged again, each leaving the root as it was, and then installed
# over the version before and that one over it (installed.sh's upgraded);
# the others' programs run under qemu-user with the release's C library.
# (tests/releases-rejects.sh hands it the bad packages it must reject.)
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
. "$src/tests/facts.sh"
only=
if [ "${1:-}" = --release ]; then
    only=$2
    shift 2
fi
packages=${1:-$src/build/packages}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/echo5

# libc_of RELEASE ARCH: the cached libc6 package of the release for the
# machine, fetched first if it is not there, with an apt of its own that
# knows nothing of this machine's packages, sources or pins. Only then is
# the mirror asked for, so a run from the cache needs no network. Fetched
# by one run at a time (another clone's may share the cache), into a
# folder of its own renamed into place whole, so that no run takes a
# package half written.
libc_of() {
    release=$1 arch=$2 dir=$cache/libc/$1-$2
    found=$(ls "$dir"/libc6_*.deb 2>/dev/null | head -n 1)
    [ -z "$found" ] || { echo "$found"; return 0; }
    mkdir -p "$cache/libc"
    (
        flock 7
        ! ls "$dir"/libc6_*.deb >/dev/null 2>&1 || exit 0
        fetch_libc "$release" "$arch" "$dir.new" || exit 1
        rm -rf "$dir"
        mv "$dir.new" "$dir"
    ) 7>"$cache/libc/.$1-$2.flock" || return 1
    ls "$dir"/libc6_*.deb
}
# fetch_libc RELEASE ARCH DIR: the release's libc6 for the machine, fetched
# into the new folder DIR.
fetch_libc() {
    rm -rf "$3"
    mirror=$("$src/scripts/mirror") || return 1
    if ! /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file "$mirror/dists/$1/Release" \
        "$work/Release" >/dev/null 2>&1; then
        echo "cannot reach $1 on $mirror, the mirror of this machine's apt sources" >&2
        return 1
    fi
    apt=$3/apt
    mkdir -p "$apt/state/lists/partial" "$apt/cache/archives/partial"
    printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
        "$mirror" "$1" "$roots_keyring" >"$apt/list.sources"
    set -- -q -o Dir::Etc::sourcelist="$apt/list.sources" -o Dir::Etc::sourceparts=- \
        -o Dir::Etc::preferences=/dev/null -o Dir::Etc::preferencesparts=- \
        -o Dir::State="$apt/state" -o Dir::Cache="$apt/cache" -o Dir::State::status=/dev/null \
        -o APT::Architecture="$2" -o APT::Architectures="$2" -o APT::Sandbox::User=root
    if ! apt-get "$@" update >"$apt/log" 2>&1 || ! (cd "$apt/.." && apt-get "$@" download libc6) >>"$apt/log" 2>&1; then
        cat "$apt/log" >&2
        return 1
    fi
    rm -rf "$apt"
}

# depends WHAT DEB VERSION: every versioned libc6 clause of DEB's Depends
# holds for VERSION, the libc6 of the release WHAT names. That Depends is
# the newest glibc its programs ask for is scripts/check-packages' rule,
# checked before this runs.
depends() {
    want=$(dpkg-deb -f "$2" Depends)
    clauses=$(echo "$want" | tr ',' '\n' | sed -n 's/^ *libc6 *(\([<>=]*\) *\([^ )]*\)).*/\1 \2/p')
    [ -n "$clauses" ] || { fail "$1: Depends names no libc6 version" "Depends: $want"; return; }
    echo "$clauses" | while read -r op version; do
        dpkg --compare-versions "$3" "$op" "$version" || exit 1
    done || { fail "$1: Depends: $want, but its libc6 is $3"; return; }
    ok "$1: libc6 $3 meets Depends: $want"
}

# What apt and dpkg keep of their own in a Debian root.
apt_own="var/lib/dpkg var/lib/apt var/cache/apt var/cache/debconf var/log/apt var/log/dpkg.log
    var/log/alternatives.log"

# in_release RELEASE ARCH DEB: the package installed, run and removed in a
# fresh copy of the release's root.
in_release() {
    what="$1 $2"
    root=$work/root
    root_unpack "$1-$2" "$root"
    depends "$what" "$3" "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Version}' libc6)"
    root_listing "$root" "etc var opt usr" "$apt_own" root_run >"$work/root.before"
    name=$(basename "$3")
    # Installed twice: removed the first time, purged the second, since a
    # removed package with no configuration left is gone from dpkg.
    for how in remove purge; do
        apt_file "$3" >"$work/log" 2>&1 || { fail "$what: apt-get install -y ./$name" "$(tail -n 5 "$work/log")"; break; }
        ok "$what: apt-get install -y ./$name"
        if [ "$how" = remove ]; then
            listing >"$work/installed"
            in_root 30 "$root" sh -c "printf 'h e l l o' | echo5" >"$work/out" 2>&1 || true
            wrote "$what: printf 'h e l l o' | echo5" "$work/out"
            # Under the name echo5 calls, and the one ported programs call most.
            for spelling in PAUSE pause; do
                key_check "$what, as $spelling" "$root/var/tmp" /var/tmp $spelling in_root 30 "$root"
            done
        fi
        if ! in_root 300 "$root" apt-get "$how" -y echo5 >"$work/log" 2>&1; then
            fail "$what: apt-get $how -y echo5" "$(tail -n 5 "$work/log")"
        elif root_listing "$root" "etc var opt usr" "$apt_own" root_run | diff "$work/root.before" - >"$work/diff"; then
            ok "$what: apt-get $how -y echo5 leaves /etc, /var, /opt and /usr as they were"
        else
            fail "$what: apt-get $how -y echo5 leaves the root changed" "$(head -n 10 "$work/diff")"
        fi
    done
    # Then the upgrade from the older version, and back, in the root as
    # the purge left it.
    cp "$work/root.before" "$work/fresh"
    if older_deb "$2" "$3"; then
        upgraded "$what" "$3" "$work/older-$2/$(awk '{ print $3 }' "$work/older-$2/packages.manifest")" refused
    fi
    root_done "$what" "$root"
}

# The upgrade's, in the root of in_release: apt-get install -y of the newer
# file over the older upgrades it, and of the older over the newer is
# refused, as -y refuses a downgrade unless --allow-downgrades is given.
said_install="apt-get install -y" said_upgrade="apt-get install -y" said_downgrade="apt-get install -y"
said_force="apt-get install -y --allow-downgrades" said_remove="apt-get remove -y"
manager() {
    case $1 in
    remove) in_root 300 "$root" apt-get remove -y "$2" ;;
    force) apt_file "$2" --allow-downgrades ;;
    *) apt_file "$2" ;;
    esac
}
listing() { root_listing "$root" "etc var opt usr" "$apt_own" root_run; }
in_the_root() { in_root 30 "$root" "$@"; }

# apt_file DEB OPTION...: apt-get install -y of the file DEB, handed into
# the root's /tmp, with those options.
apt_file() {
    deb=$1
    shift
    # shellcheck disable=SC2016 # the inner shell expands them
    in_root 300 "$root" sh -c 'f=$1 && shift && cd /tmp && cat >"$f" && apt-get install -y "$@" "./$f"' \
        sh "$(basename "$deb")" "$@" <"$deb"
}

# older_deb ARCH DEB: the older version's package of that Debian
# architecture, made from DEB by scripts/package --older into
# $work/older-ARCH once, its version in $older_version.
older_deb() {
    [ ! -d "$work/older-$1" ] || return 0
    for machine in $("$src/scripts/machine"); do
        [ "$("$src/scripts/machine" "$machine" debian)" != "$1" ] || break
    done
    if "$src/scripts/package" --older deb "$(dirname "$2")" "$work/older-$1" "$machine" >"$work/older.log" 2>&1; then
        older_version=$(tail -n 1 "$work/older.log")
    else
        fail "$1: scripts/package --older deb made no older package:" "$(tail -n 20 "$work/older.log")"
        rm -rf "$work/older-$1"
        return 1
    fi
}

# with_libc RELEASE ARCH EMULATOR DEB: DEB's Depends against the release's
# libc6 package; then the package's programs run, unpacked, under the
# emulator, with no library but that C library to find, and PAUSE through a
# wrapper that runs it the same way. Debian 13 moved the loader to /usr/lib;
# a root links /lib there, so its folder does too.
with_libc() {
    what="$1 $2"
    libc=$(libc_of "$1" "$2") || stop "cannot fetch libc6 of $1 for $2"
    depends "$what" "$4" "$(dpkg-deb -f "$libc" Version)"
    lib=$work/libc-$1-$2
    bin=$work/deb-$2/usr/bin
    rm -rf "$lib" "$work/deb-$2"
    dpkg-deb -x "$libc" "$lib"
    [ -e "$lib/lib" ] || ln -s usr/lib "$lib/lib"
    dpkg-deb -x "$4" "$work/deb-$2"
    printf '#!/bin/sh\nexec timeout %s %s -L "%s" "%s" "$@"\n' "$(scaled 20)" "$3" "$lib" "$bin/PAUSE" >"$work/PAUSE"
    chmod +x "$work/PAUSE"
    printf 'h e l l o' | PATH="$work:/usr/bin:/bin" timeout "$(scaled 30)" "$3" -L "$lib" "$bin/echo5" >"$work/out" 2>&1 || true
    wrote "$what: under $3 with its libc6, echo5" "$work/out"
}

. "$src/tests/roots.sh"
. "$src/tests/installed.sh"
# Release, Debian's name for the machine, and how the package is tried
# there, from tests/releases.list.
rows=$(awk -v r="$only" '!/^#/ && NF && (r == "" || $1 "-" $4 == r) { print $1, $4, $5 }' "$src/tests/releases.list")
[ -n "$rows" ] || stop "no release $only in the list"
for emulator in $(echo "$rows" | awk '$3 ~ /^qemu-/ { print $3 }' | sort -u); do
    command -v "$emulator" >/dev/null || stop "$emulator is missing: install the Debian package qemu-user"
done
# shellcheck disable=SC2046 # a word a root
root_make $(echo "$rows" | awk '$3 == "root" { print $1 "-" $2 }')
# Each row in turn, with the machine's package; a release known by its C
# library alone is shown by Depends.
# shellcheck disable=SC2086 # one word a field
set -- $rows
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
finish
