# shellcheck shell=sh
# roots.sh: the minimal Debian roots the release checks install and build
# packages in, made, cached, entered and deleted in this one place, by root
# or by any user. Sourced after tests/lib.sh, with $src the top of the tree
# and $work a folder of the caller's that goes with it.
#
# A root is made once by mmdebstrap, from the mirror this machine's apt
# uses, and kept as a tarball in roots/ of ${XDG_CACHE_HOME:-$HOME/.cache}/echo5,
# the calling user's own cache. Each use unpacks a fresh copy and deletes it
# after. Root does all of it as it is; a normal user does it as root of a
# user namespace that also maps its subordinate ids (newuidmap, from
# uidmap), where the root's own users (apt's _apt, say) are ids of that
# user's too: mmdebstrap's unshare mode makes the tarball, and the copies
# are unpacked, entered and deleted in such a namespace, without the
# tarball's /dev nodes, which no namespace may make; this machine's /dev is
# bound in instead.
#
#   root_make NAME RELEASE ARCH [PACKAGE...]
#                    the cached root NAME, of RELEASE for ARCH, with those
#                    packages beside minbase's, unless it is there
#   root_unpack NAME DIR
#                    a fresh copy of root NAME in the new folder DIR
#   in_root SECONDS DIR COMMAND...
#                    COMMAND in the root DIR (see below)
#   root_run COMMAND...
#                    COMMAND with the rights over a root's files, as root
#                    or in the user namespace (to list or copy them)
#   root_remove DIR  DIR and everything in it, gone
#   root_leftovers DIR
#                    what is still mounted in DIR or running in it
: "${src:?roots.sh needs src, the top of the tree}" "${work:?roots.sh needs work, a folder that goes with the caller}"
roots=${XDG_CACHE_HOME:-$HOME/.cache}/echo5/roots
roots_keyring=/usr/share/keyrings/debian-archive-keyring.gpg
userns=
[ "$(id -u)" = 0 ] || userns="--map-root-user --map-auto"

root_run() {
    if [ -z "$userns" ]; then
        "$@"
    else
        # shellcheck disable=SC2086 # two options
        unshare $userns "$@"
    fi
}

# The tarball is renamed into place once whole, so an interrupted one is
# never taken for a root. mmdebstrap's own lines go to standard error as
# it makes them, each with the root's name, so a long first run shows it
# is moving.
root_make() {
    name=$1 release=$2 arch=$3
    shift 3
    tar=$roots/$name.tar
    [ ! -f "$tar" ] || return 0
    mkdir -p "$roots"
    [ -n "${roots_mirror:-}" ] || roots_mirror=$("$src/scripts/mirror") || stop "no Debian mirror to make roots from"
    include=
    [ $# -eq 0 ] || include=--include=$(echo "$@" | tr ' ' ,)
    echo "roots: making $name" >&2
    part=$roots/.$name.$$.tar
    # shellcheck disable=SC2086 # no word, or one
    { mmdebstrap --variant=minbase --architectures="$arch" --keyring="$roots_keyring" $include \
        "$release" "$part" "$roots_mirror" 2>&1 </dev/null; echo $? >"$part.status"; } |
        sed -u "s/^/roots: $name: /" >&2
    status=$(cat "$part.status")
    rm -f "$part.status"
    if [ "$status" != 0 ] || [ ! -s "$part" ]; then
        rm -f "$part"
        stop "mmdebstrap could not make the $release $arch root (status $status)"
    fi
    mv "$part" "$tar"
    echo "roots: $name made, $(du -m "$tar" | cut -f 1) MB" >&2
}

root_unpack() {
    [ -f "$roots/$1.tar" ] || stop "no root $1 in $roots: tests/releases.sh roots makes them"
    mkdir "$2"
    root_run tar -C "$2" --numeric-owner --exclude='./dev/*' -xf "$roots/$1.tar"
}

root_remove() {
    [ ! -e "$1" ] || root_run rm -rf "$1"
}

root_leftovers() {
    grep -F " $1/" /proc/self/mountinfo | cut -d ' ' -f 5
    for p in /proc/[0-9]*; do
        case $(readlink "$p/root" 2>/dev/null) in "$1" | "$1"/*) echo "process ${p#/proc/}" ;; esac
    done
}

# in_root SECONDS ROOT COMMAND...: COMMAND chrooted into ROOT, with the
# proc of a pid namespace of its own, this machine's /dev, a fresh /tmp and
# no network, so apt can use nothing but what it is given. When the first
# process ends, the kernel ends every other, and the mounts go with the
# last of them; a kill of unshare, which ignores SIGTERM, ends the first, so
# a hung COMMAND is over after SECONDS. With $lend set, that folder is seen
# as /toolchain in the root. chroot is in /usr/sbin, which a normal user's
# PATH lacks.
lend=
in_root() {
    limit=$1 r=$2
    shift 2
    # shellcheck disable=SC2086 # two options, or none
    timeout -k 2 "$limit" unshare $userns --mount --pid --net --fork --kill-child sh -c '
        r=$1 lend=$2
        shift 2
        mount -t proc proc "$r/proc" && mount --rbind /dev "$r/dev" && mount -t tmpfs tmpfs "$r/tmp" &&
            { [ -z "$lend" ] || { mkdir -p "$r/toolchain" && mount --bind "$lend" "$r/toolchain"; }; } &&
            /usr/sbin/chroot "$r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C \
                DEBIAN_FRONTEND=noninteractive "$@"' sh "$r" "$lend" "$@"
}
