#!/bin/sh
# rpm.sh [PACKAGES_DIR]: the RPM packages this machine can run (x86_64 and
# i686) installed as a user of an RPM system installs them, by dnf from the
# file, into a fresh root that holds only the folders every RPM system has
# (as Fedora's filesystem package makes them) and busybox's static shell as
# /bin/sh, which system() runs. There echo5 must give the exact bytes from a
# pipe, and PAUSE wait for a key on a terminal and leave it as it found it;
# then dnf removes the package, and the root must be as it was, but for
# dnf's and rpm's own database, logs and caches. Then, in the same root,
# the upgrade from the version before (installed.sh's upgraded): dnf
# upgrade over it, and dnf install of the older one over the newer, which
# downgrades it. (The other machines' packages are unpacked with rpm2cpio
# and run under qemu-user by scripts/check-packages.)
#
# As root, dnf and chroot run as they are; a normal user runs them in a
# user namespace of their own, where they count as root
# (unshare --map-root-user, with --map-auto where the user has
# subordinate ids).
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
given=${1:-$src/build/packages}
. "$src/tests/lib.sh"
. "$src/tests/facts.sh"
work=$(scratch -d)
at_exit 'rm -rf "$work"'
. "$src/tests/installed.sh"
own_root "dnf" "$given" dnf:dnf rpm:rpm script:bsdutils
# Debian's rpm keeps its database in ~/.rpmdb unless told; an RPM system
# keeps it in /var/lib/rpm, and so does this root.
mkdir "$work/home"
echo '%_dbpath /var/lib/rpm' >"$work/home/.rpmmacros"

# fresh_root ROOT: the folders of an RPM system, the old top-level ones as
# links into /usr as Fedora has them, and busybox as the shell.
fresh_root() {
    for d in usr/bin usr/sbin usr/lib usr/lib64 usr/libexec usr/include usr/local/bin usr/share/doc \
        usr/share/licenses usr/share/man/man1 usr/share/man/man8 usr/share/info etc/opt var/lib \
        var/cache var/log var/tmp var/opt opt srv mnt media home root boot dev proc sys run tmp; do
        mkdir -p "$1/$d"
    done
    for l in bin sbin lib lib64; do ln -s "usr/$l" "$1/$l"; done
    cp /bin/busybox "$1/usr/bin/busybox"
    ln -s busybox "$1/usr/bin/sh"
    chmod 1777 "$1/tmp" "$1/var/tmp"
}

# What dnf and rpm keep of their own.
dnf_own="./var/lib/rpm ./var/lib/dnf ./var/cache/dnf ./etc/dnf ./var/log/dnf* ./var/log/hawkey.log"

# dnf_in ROOT COMMAND...: dnf on that root with no repository, so all it
# has is the file it is given.
dnf_in() {
    r=$1
    shift
    HOME=$work/home $as_root dnf -y -q --installroot="$r" --releasever=1 --setopt=reposdir=/dev/null \
        --disablerepo='*' --setopt=install_weak_deps=False "$@"
}

# The upgrade's: dnf upgrade takes the newer file over the older, and dnf
# install of the older file over the newer downgrades it, saying so.
said_install="dnf install" said_upgrade="dnf upgrade" said_downgrade="dnf install" said_remove="dnf remove"
manager() {
    case $1 in
    downgrade) dnf_in "$r" install "$2" ;;
    *) dnf_in "$r" "$1" "$2" ;;
    esac
}
# shellcheck disable=SC2086 # two words, or none
listing() { root_listing "$r" . "$dnf_own" $as_root; }
# shellcheck disable=SC2086 # two words, or none
in_the_root() { env -i PATH=/usr/bin $as_root "$chroot" "$r" "$@"; }
older rpm

tried=
for file in $(native rpm); do
    [ -f "$pkg/$file" ] || { fail "$file: not in $pkg"; continue; }
    tried=yes
    r=$work/root-$file
    fresh_root "$r"
    # shellcheck disable=SC2086 # two words, or none
    root_listing "$r" . "$dnf_own" $as_root >"$work/fresh"
    if dnf_in "$r" install "$pkg/$file" >"$work/log" 2>&1 &&
        [ -x "$r/usr/bin/echo5" ] && [ -x "$r/usr/bin/PAUSE" ]; then
        ok "$file: dnf installs it from the file into a fresh root"
    else
        fail "$file: dnf does not install it into a fresh root:" "$(tail -n 20 "$work/log")"
        continue
    fi
    if [ "$(HOME=$work/home $as_root rpm --root "$r" -q echo5 2>&1)" = "${file%.rpm}" ]; then
        ok "$file: rpm's database in the root's /var/lib/rpm knows it"
    else
        fail "$file: rpm --root does not find it installed"
    fi
    listing >"$work/installed"
    runs_in_root "$file" "$r" Pause
    removed "$file" dnf "$r" "$dnf_own" "$work/fresh" dnf_in "$r" remove echo5
    upgraded "$file" "$pkg/$file" "$work/older/$(older_file "$file")" "done"
    $as_root rm -rf "$r"
done
[ -n "$tried" ] || fail "no RPM package this machine runs in $manifest"
finish
