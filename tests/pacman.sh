#!/bin/sh
# pacman.sh [PACKAGES_DIR]: the Arch Linux packages this machine can run
# (x86_64 and i686) installed as a user of an Arch system installs them,
# by pacman -U from the file, into a fresh root that holds only the folders
# every Arch system has (as Arch's filesystem package makes them) and
# busybox's static shell as /bin/sh, which system() runs, with a pacman
# configuration of this check's own: no signature asked of a local file,
# the machines named. There echo5 must give the exact bytes from a pipe,
# and PAUSE wait for a key on a terminal and leave it as it found it; then
# pacman -R removes the package, and the root must be as it was, but for
# pacman's own database and log. Then, in the same root, the upgrade from
# the version before (installed.sh's upgraded): pacman -U over it, and of
# the older one over the newer, which downgrades it. (The other machines'
# packages are unpacked with bsdtar and run under qemu-user by
# scripts/check-packages.)
#
# pacman wants root: as root it runs as it is; a normal user runs it and
# chroot in a user namespace of their own, where they count as root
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
own_root "pacman" "$given" pacman:pacman-package-manager script:bsdutils
# What an Arch system has before any package but filesystem's: the old
# top-level folders as links into /usr, sbin too, as Arch has them; and
# pacman's database, where filesystem owns each folder, as it does there,
# so that a removal takes out only the folders echo5 alone had.
fresh_root() {
    for d in usr/bin usr/lib usr/include usr/local/bin usr/share/doc usr/share/licenses \
        usr/share/man/man1 usr/share/man/man8 usr/share/info etc opt srv mnt home root boot \
        var/lib/pacman var/cache/pacman/pkg var/log var/tmp var/opt var/spool dev proc sys run tmp; do
        mkdir -p "$1/$d"
    done
    for l in bin sbin usr/sbin; do ln -s "$(case $l in usr/*) echo bin ;; *) echo usr/bin ;; esac)" "$1/$l"; done
    for l in lib lib64; do ln -s usr/lib "$1/$l"; done
    ln -s lib "$1/usr/lib64"
    cp /bin/busybox "$1/usr/bin/busybox"
    ln -s busybox "$1/usr/bin/sh"
    chmod 1777 "$1/tmp" "$1/var/tmp"
    own=$1/var/lib/pacman/local/filesystem-1-1
    mkdir -p "$own"
    echo 9 >"$1/var/lib/pacman/local/ALPM_DB_VERSION"
    printf '%s\n' %NAME% filesystem '' %VERSION% 1-1 '' %ARCH% any '' >"$own/desc"
    { echo %FILES% && (cd "$1" && find . -mindepth 1 -type d ! -path './var/lib/pacman*' -printf '%P/\n' |
        LC_ALL=C sort) && echo; } >"$own/files"
}

# This check's own pacman.conf: the two machines this one runs, and no
# signature, which a package given as a file has none of.
printf '%s\n' '[options]' 'Architecture = x86_64 i686' 'SigLevel = Never' 'LocalFileSigLevel = Never' \
    >"$work/pacman.conf"
# What pacman keeps of its own.
pacman_own="./var/lib/pacman ./var/cache/pacman ./var/log/pacman.log"

# pacman_in ROOT ARGS...: pacman on that root alone, with this check's
# configuration, database, cache, log and hooks all in it.
pacman_in() {
    r=$1
    shift
    $as_root pacman --root "$r" --dbpath "$r/var/lib/pacman" --cachedir "$r/var/cache/pacman/pkg" \
        --logfile "$r/var/log/pacman.log" --hookdir "$r/etc/pacman.d/hooks" --gpgdir "$r/etc/pacman.d/gnupg" \
        --config "$work/pacman.conf" --noconfirm "$@"
}

# The upgrade's: pacman -U is the one command for an install, an upgrade and
# a downgrade, which it does, saying so.
said_install="pacman -U" said_upgrade="pacman -U" said_downgrade="pacman -U" said_remove="pacman -R"
manager() {
    case $1 in
    remove) pacman_in "$r" -R "$2" ;;
    *) pacman_in "$r" -U "$2" ;;
    esac
}
# shellcheck disable=SC2086 # two words, or none
listing() { root_listing "$r" . "$pacman_own" $as_root; }
# shellcheck disable=SC2086 # two words, or none
in_the_root() { env -i PATH=/usr/bin $as_root "$chroot" "$r" "$@"; }
older arch

tried=
for file in $(native arch); do
    [ -f "$pkg/$file" ] || { fail "$file: not in $pkg"; continue; }
    tried=yes
    r=$work/root-$file
    fresh_root "$r"
    # shellcheck disable=SC2086 # two words, or none
    root_listing "$r" . "$pacman_own" $as_root >"$work/fresh"
    if pacman_in "$r" -U "$pkg/$file" >"$work/log" 2>&1 &&
        [ -x "$r/usr/bin/echo5" ] && [ -x "$r/usr/bin/PAUSE" ]; then
        ok "$file: pacman -U installs it from the file into a fresh root"
    else
        fail "$file: pacman -U does not install it into a fresh root:" "$(tail -n 20 "$work/log")"
        continue
    fi
    # Its files as its .MTREE has them, each checksum too.
    if [ "$(pacman_in "$r" -Q echo5 2>&1)" = "echo5 $version-1" ] && pacman_in "$r" -Qkk echo5 >"$work/log" 2>&1; then
        ok "$file: pacman's database in the root's /var/lib/pacman knows it, every file as its .MTREE says"
    else
        fail "$file: pacman -Q or -Qkk does not find it installed whole:" "$(tail -n 20 "$work/log")"
    fi
    listing >"$work/installed"
    runs_in_root "$file" "$r" pause
    removed "$file" "pacman -R" "$r" "$pacman_own" "$work/fresh" pacman_in "$r" -R echo5
    upgraded "$file" "$pkg/$file" "$work/older/$(older_file "$file")" "done"
    $as_root rm -rf "$r"
done
[ -n "$tried" ] || fail "no Arch Linux package this machine runs in $manifest"
finish
