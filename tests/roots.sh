# shellcheck shell=sh
# roots.sh: the minimal Debian roots the release checks install and build
# packages in, made, cached, entered and deleted in this one place, by root
# or by any user. Sourced after tests/lib.sh, with $src the top of the tree.
# Sourcing it stops at once unless this user can make and enter roots, and
# sets $work, a fresh folder for the caller's roots and files, which goes
# at exit unless a root in it is still in use, which then stays for a look.
#
# A root is made once by mmdebstrap, from the mirror this machine's apt
# uses, and kept as a tarball compressed by zstd (a third of the size, and
# unpacked in about a second) in roots/ of
# ${XDG_CACHE_HOME:-$HOME/.cache}/echo5, the calling user's own cache. Each
# use unpacks a fresh copy and deletes it after. Root does all of it as it is; a normal user does it as root of a
# user namespace that also maps its subordinate ids (newuidmap, from
# uidmap), where the root's own users (apt's _apt, say) are ids of that
# user's too: mmdebstrap's unshare mode makes the tarball, and the copies
# are unpacked, entered and deleted in such a namespace, without the
# tarball's /dev nodes, which no namespace may make; this machine's /dev is
# bound in instead.
#
# A root's name says what it is: RELEASE-ARCH, minbase alone, as the
# packages are installed in; $packaging_root and $flags_root, the same
# with what one job needs beside it.
#
#   root_make NAME...
#                    each of those cached roots that is missing, made at
#                    once, as each mostly waits on the mirror
#   root_unpack NAME DIR
#                    a fresh copy of root NAME in the new folder DIR
#   in_root [--lend FOLDER] SECONDS DIR COMMAND...
#                    COMMAND in the root DIR (see below)
#   root_run COMMAND...
#                    COMMAND with the rights over a root's files, as root
#                    or in the user namespace (to list or copy them)
#   root_done WHAT DIR
#                    DIR gone, or a stop if anything still runs or is
#                    mounted in it
#   root_remove DIR  DIR and everything in it, gone
#   root_leftovers DIR
#                    what is still mounted in DIR or running in it
#
# in_root and root_leftovers run in a shell of their own, so a caller's
# variables are never touched; the rest keep theirs apart by name.
: "${src:?roots.sh needs src, the top of the tree}"
roots=${XDG_CACHE_HOME:-$HOME/.cache}/echo5/roots
roots_keyring=/usr/share/keyrings/debian-archive-keyring.gpg
userns=
[ "$(id -u)" = 0 ] || userns="--map-root-user --map-auto"
# The root this machine's packages are built again in, for any difference
# between releases to show: the newest release's, with what scripts/deps
# installs for packaging.
packaging_root=trixie-amd64-packaging
# Debian 11 with dpkg-dev, to ask dpkg-buildflags; never a root the
# packages are installed in, where dpkg-dev's dependencies would hide a
# Depends that lacks one.
flags_root=bullseye-amd64-dpkg-dev

root_run() {
    if [ -z "$userns" ]; then
        "$@"
    else
        # shellcheck disable=SC2086 # two options
        unshare $userns "$@"
    fi
}

root_make() {
    jobs=
    for name in "$@"; do
        [ -f "$roots/$name.tar.zst" ] || { root_make_one "$name" & jobs="$jobs $!"; }
    done
    for job in $jobs; do wait "$job" || stop "a root could not be made"; done
}

# root_make_one NAME: what NAME asks for, made. The tarball is renamed into
# place once whole, so an interrupted one is never taken for a root, and
# made by one run at a time: another run sharing the cache (a clone tested
# beside this one) waits, then finds it made. mmdebstrap's own lines go to
# standard error as it makes them, each with the root's name, so a long
# first run shows it is moving.
root_make_one() {
    mkdir -p "$roots"
    (
        flock 8
        [ -f "$roots/$1.tar.zst" ] || root_make_locked "$1"
    ) 8>"$roots/.$1.flock"
}

root_make_locked() {
    release=${1%%-*} arch=${1#*-}
    arch=${arch%%-*}
    case $1 in
    "$packaging_root") extra=$("$src/scripts/deps" --names package) ;;
    "$flags_root") extra=dpkg-dev ;;
    "$release-$arch") extra= ;;
    *) stop "no root is named $1" ;;
    esac
    include=
    [ -z "$extra" ] || include=--include=$(printf %s "$extra" | tr ' \n' ,,)
    part=$roots/.$1.$$.tar.zst
    # A root kept whole by an older tree is the same root, only larger.
    if [ -f "$roots/$1.tar" ]; then
        zstd -q -T0 "$roots/$1.tar" -o "$part" || stop "zstd could not compress $roots/$1.tar"
        mv "$part" "$roots/$1.tar.zst"
        echo "roots: $1 compressed from $roots/$1.tar, which older trees read" >&2
        return
    fi
    mirror=$("$src/scripts/mirror") || stop "no Debian mirror to make roots from"
    # A second try where the first fails: on a loaded machine, eight made
    # at once, mmdebstrap once failed to unmount its /proc at the end.
    for try in 1 2; do
        if [ "$try" = 1 ]; then echo "roots: making $1" >&2; else echo "roots: making $1 again" >&2; fi
        # Its apt hooks are written for a shell that names each descriptor
        # by one digit (Debian 13's mmdebstrap, `cat >&11`, which dash
        # cannot read), so none is left open to it but the three: what the
        # caller leaves open (CTest its log) would push its own past 9.
        # shellcheck disable=SC2086 # no word, or one
        { mmdebstrap --variant=minbase --architectures="$arch" --keyring="$roots_keyring" $include \
            "$release" "$part" "$mirror" 2>&1 </dev/null 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-
            echo $? >"$part.status"; } |
            sed -u "s/^/roots: $1: /" >&2
        status=$(cat "$part.status")
        rm -f "$part.status"
        [ "$status" != 0 ] || [ ! -s "$part" ] || break
        rm -f "$part"
    done
    [ -s "$part" ] || stop "mmdebstrap could not make the $release $arch root, twice (status $status)"
    mv "$part" "$roots/$1.tar.zst"
    echo "roots: $1 made, $(du -m "$roots/$1.tar.zst" | cut -f 1) MB" >&2
}

root_unpack() {
    [ -f "$roots/$1.tar.zst" ] || stop "no root $1 in $roots: tests/make-roots.sh makes them"
    mkdir "$2"
    root_run tar -C "$2" --numeric-owner --exclude='./dev/*' --zstd -xf "$roots/$1.tar.zst"
}

root_remove() {
    [ ! -e "$1" ] || root_run rm -rf "$1"
}

root_leftovers() (
    grep -F " $1/" /proc/self/mountinfo | cut -d ' ' -f 5
    for p in /proc/[0-9]*; do
        case $(readlink "$p/root" 2>/dev/null) in "$1" | "$1"/*) echo "process ${p#/proc/}" ;; esac
    done
)

# Nothing of a root may stay mounted or running once its checks are done.
root_done() {
    left=$(root_leftovers "$2")
    [ -z "$left" ] || stop "$1: still in use in its root: $left"
    root_remove "$2"
}

# in_root [--lend FOLDER] SECONDS ROOT COMMAND...: COMMAND chrooted into
# ROOT, with the proc of a pid namespace of its own, this machine's /dev, a
# fresh /tmp and no network, so apt can use nothing but what it is given.
# When the first process ends, the kernel ends every other, and the mounts
# go with the last of them; a kill of unshare, which ignores SIGTERM, ends
# the first, so a hung COMMAND is over after SECONDS, scaled as every
# failure's bound is (tests/lib.sh). A lent FOLDER is seen
# as /toolchain in the root. chroot is in /usr/sbin, which a normal user's
# PATH lacks.
in_root() (
    lent=
    if [ "$1" = --lend ]; then
        lent=$2
        shift 2
    fi
    limit=$(scaled "$1") r=$2
    shift 2
    # shellcheck disable=SC2086 # two options, or none
    timeout -k 2 "$limit" unshare $userns --mount --pid --net --fork --kill-child sh -c '
        r=$1 lent=$2
        shift 2
        mount -t proc proc "$r/proc" && mount --rbind /dev "$r/dev" && mount -t tmpfs tmpfs "$r/tmp" &&
            { [ -z "$lent" ] || { mkdir -p "$r/toolchain" && mount --bind "$lent" "$r/toolchain"; }; } &&
            /usr/sbin/chroot "$r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C \
                DEBIAN_FRONTEND=noninteractive "$@"' sh "$r" "$lent" "$@"
)

# A root that a check's time limit did not end stays for a look.
roots_cleanup() {
    left=$(root_leftovers "$work")
    # shellcheck disable=SC2086 # a word a mount or process
    [ -z "$left" ] || { echo "roots: $work left in place, in use:" $left >&2; return; }
    root_remove "$work"
}
work=$(scratch -d)
at_exit roots_cleanup
command -v mmdebstrap >/dev/null || stop "no mmdebstrap: install Debian's mmdebstrap"
command -v zstd >/dev/null || stop "no zstd, which the roots are kept in: install Debian's zstd"
# shellcheck disable=SC2086 # two options, or none
[ -z "$userns" ] || unshare $userns true 2>"$work/userns" ||
    stop "a normal user's roots need a user namespace with its subordinate ids, and unshare says: $(cat "$work/userns")"
