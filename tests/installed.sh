# shellcheck shell=sh
# installed.sh: what tests/releases.sh, tests/rpm.sh and tests/pacman.sh
# ask of the programs once a package manager has installed them in a root,
# of the root once it has removed them, and of an upgrade, written once for
# all. Sourced after tests/lib.sh and tests/facts.sh, with $work a folder
# of the caller's.
#
#   wrote WHAT FILE  FILE, what WHAT ran as "printf 'h e l l o' | echo5"
#                    wrote, is the bytes a user must see
#   key_check WHAT FILES SEEN PAUSE RUN...
#                    PAUSE on a terminal (see below)
#   own_root MANAGER DIR TOOL:PACKAGE...
#                    what a root of a package manager's own needs: the
#                    packages of DIR ($pkg) and their manifest ($manifest),
#                    each TOOL (else the Debian PACKAGE named), and $chroot
#                    and $as_root set for entering it (see below)
#   root_listing DIR FOLDERS OWN [RUN...]
#                    what an install and a removal could change in a root
#                    (see below), for two listings to be compared
#   native KIND      the manifest's packages of KIND that this machine's
#                    kernel runs as they are, a file name a line
#   runs_in_root WHAT ROOT SPELLING
#                    echo5 from a pipe, and PAUSE on a terminal as itself and
#                    as SPELLING, in ROOT as own_root enters it
#   removed WHAT MANAGER OWN FRESH COMMAND...
#                    COMMAND removes the package, and the root is FRESH again
#   older KIND, older_file FILE
#                    the version before's packages of KIND, and FILE's
#   upgraded WHAT NEW OLD DOWNGRADE
#                    NEW installed over OLD and back (see below)
#
# What runs in a shell of its own, as paused and root_listing do, keeps
# its variables there; a caller's are never touched.
: "${work:?installed.sh needs work, a folder that goes with the caller}" "${src:?installed.sh needs src, the top of the tree}" \
    "${prompt:?installed.sh needs tests/facts.sh}" "${linux_run:?installed.sh needs tests/facts.sh}"

# own_root MANAGER DIR TOOL:PACKAGE...: stops, saying what to make or
# install, where DIR holds no packages of scripts/package, a TOOL is missing
# or busybox is not static; sets pkg, manifest, chroot, and as_root to the
# user namespace a normal user runs MANAGER and chroot in. With subordinate
# ids (useradd gives them), the namespace has the ids another system's
# files may name; without, the user's own id as root is enough, as the
# package's files are all root's.
# shellcheck disable=SC2034 # pkg, manifest, chroot and as_root are the caller's
own_root() {
    manager=$1
    pkg=$(cd "$2" 2>/dev/null && pwd) || stop "no folder $2: scripts/package makes the packages first"
    manifest=$(dirname "$pkg")/packages.manifest
    [ -f "$manifest" ] || stop "no packages.manifest beside $pkg"
    shift 2
    for tool in "$@"; do
        command -v "${tool%:*}" >/dev/null || stop "${tool%:*} is missing: install the Debian package ${tool#*:}"
    done
    [ -x /bin/busybox ] && ! readelf -lW /bin/busybox | grep -q INTERP ||
        stop "/bin/busybox is not static: install busybox-static"
    chroot=$(PATH=$PATH:/usr/sbin:/sbin command -v chroot) || stop "no chroot: install Debian's coreutils"
    as_root=
    [ "$(id -u)" != 0 ] || return 0
    if unshare --map-root-user --map-auto true 2>/dev/null; then
        as_root="unshare --map-root-user --map-auto"
    elif unshare --map-root-user true 2>/dev/null; then
        as_root="unshare --map-root-user"
    else
        stop "$manager in a root of its own needs root or a user namespace, and this user can make none"
    fi
}

native() {
    awk -v k="$1" '$2 == k { print $1, $3 }' "$manifest" | while read -r machine file; do
        [ -n "$("$src/scripts/machine" "$machine" emulator)" ] || echo "$file"
    done
}

# runs_in_root WHAT ROOT SPELLING: echo5 installed in ROOT, given what a
# user types, and PAUSE on a terminal under the name echo5 calls and under
# SPELLING, as ported programs also spell it.
runs_in_root() {
    printf 'h e l l o' | env -i PATH=/usr/bin $as_root "$chroot" "$2" /usr/bin/echo5 >"$work/out" 2>&1 || true
    wrote "$1: installed, with busybox's shell, echo5" "$work/out"
    for spelling in PAUSE "$3"; do
        key_check "$1, as $spelling" "$work" "$work" "env -i PATH=/usr/bin $as_root $chroot '$2' /usr/bin/$spelling" \
            timeout -k 2 "$(scaled 30)"
    done
}

# removed WHAT MANAGER ROOT OWN FRESH COMMAND...: COMMAND (MANAGER's
# removal) succeeds, and then ROOT, listed as root_listing lists it with
# MANAGER's own files OWN left out, is the listing FRESH again.
removed() {
    gone_what=$1 gone_by=$2 gone_root=$3 gone_own=$4 gone_fresh=$5
    shift 5
    if "$@" >"$work/log" 2>&1; then
        # shellcheck disable=SC2086 # two words, or none
        root_listing "$gone_root" . "$gone_own" $as_root >"$work/removed"
        if diff "$gone_fresh" "$work/removed" >"$work/diff"; then
            ok "$gone_what: $gone_by removes it, and the root is as it was"
        else
            fail "$gone_what: $gone_by's removal leaves the root changed:" "$(head -n 20 "$work/diff")"
        fi
    else
        fail "$gone_what: $gone_by does not remove it:" "$(tail -n 20 "$work/log")"
    fi
}

wrote() {
    if [ "$(od -c <"$2")" = "$(printf "$linux_run" | od -c)" ]; then
        ok "$1 writes hello, the prompt and a line end"
    else
        fail "$1 wrote:" "$(sed -n l "$2" | head -n 6)"
    fi
}

# key_check WHAT FILES SEEN PAUSE RUN...: the command PAUSE on a terminal
# of script(1), which RUN... starts (in a root, or with a time limit), and
# where this machine's folder FILES is seen as SEEN, for stty -g to be
# written before and after. PAUSE must still be waiting a second after its
# prompt, end once a key comes, and leave stty -g as it was; one that waits
# on after the key is ended by RUN's time limit.
key_check() {
    why=$(paused "$@")
    if [ -n "$why" ]; then
        fail "$1: on a terminal, PAUSE $why; the terminal showed:" "$(sed -n l "$work/tty" | head -n 6)"
    else
        ok "$1: on a terminal, PAUSE waits for a key, then leaves stty -g as it was"
    fi
}

# paused WHAT FILES SEEN PAUSE RUN...: key_check's run, in a shell of its
# own, saying what was wrong, if anything. Its key comes from a writer that
# waits for the prompt and a second more, and then holds its end open until
# PAUSE is done, so that no end of input reaches PAUSE as a key.
paused() (
    files=$2 seen=$3 pause=$4
    shift 4
    rm -f "$files/before" "$files/after" "$work/early"
    : >"$work/tty"
    status=0
    most=$(scaled 20)
    {
        n=0
        until grep -qF "$prompt" "$work/tty" || [ $n -ge "$most" ]; do
            sleep 0.5
            n=$((n + 1))
        done
        sleep 1
        [ ! -e "$files/after" ] || : >"$work/early"
        printf x
        until [ -e "$files/after" ] || [ $n -ge $((most * 3)) ]; do
            sleep 0.5
            n=$((n + 1))
        done
    } | "$@" script -qec "stty -g >'$seen/before'; $pause; s=\$?; stty -g >'$seen/after'; exit \$s" /dev/null \
        >"$work/tty" 2>&1 || status=$?
    if [ -e "$work/early" ]; then
        echo "returned without a key"
    elif [ ! -e "$files/after" ]; then
        echo "still waited after a key, until killed"
    elif [ "$status" != 0 ]; then
        echo "ended with status $status"
    elif ! cmp -s "$files/before" "$files/after"; then
        echo "changed stty -g from $(cat "$files/before") to $(cat "$files/after")"
    fi
    rm -f "$files/before" "$files/after"
)

# root_listing DIR FOLDERS OWN [RUN...]: each entry below FOLDERS of the
# root DIR (words; "." for all of it), its type, mode and owner, each
# file's size and contents, each link's target. Not a directory's size,
# which the file system grows and never shrinks; and not what is below the
# paths OWN names (words, as find names them from DIR), the package
# manager's own status, logs and caches, which a removal rightly changes.
# RUN..., where given, runs the listing, to read what only the root's own
# users may.
root_listing() (
    dir=$1 folders=$2 own=$3
    shift 3
    # shellcheck disable=SC2016 # the inner shell expands them
    "$@" sh -c '
        set -f
        cd "$1" || exit 1
        folders=$2 own=$3
        set -- -false
        for p in $own; do set -- "$@" -o -path "$p"; done
        find $folders \( "$@" \) -prune -o \
            \( -type d -printf "%y %m %U:%G %p\n" -o -printf "%y %m %U:%G %s %p %l\n" \) | LC_ALL=C sort &&
            find $folders \( "$@" \) -prune -o -type f -exec sha256sum {} + | LC_ALL=C sort -k 2' \
        sh "$dir" "$folders" "$own"
)

# older KIND: the older version of each of the manifest's packages of KIND
# that this machine's kernel runs, as an upgrade starts from, made by
# scripts/package --older into $work/older, its version in $older_version.
# shellcheck disable=SC2034 # older_version is the caller's
older() {
    machines=$(awk -v k="$1" '$2 == k { print $1 }' "$manifest" | while read -r machine; do
        [ -n "$("$src/scripts/machine" "$machine" emulator)" ] || echo "$machine"
    done)
    # shellcheck disable=SC2086 # a word a machine
    "$src/scripts/package" --older "$1" "$pkg" "$work/older" $machines >"$work/older.log" 2>&1 ||
        stop "scripts/package --older $1 made no older packages:" "$(tail -n 20 "$work/older.log")"
    older_version=$(tail -n 1 "$work/older.log")
}

# older_file FILE: the older package of the machine and kind that FILE,
# a package of the manifest, is.
older_file() {
    awk -v f="$1" 'FILENAME == ARGV[1] && $3 == f { m = $1; k = $2 }
        FILENAME == ARGV[2] && $1 == m && $2 == k { print $3 }' "$manifest" "$work/older/packages.manifest"
}

# upgraded WHAT NEW OLD DOWNGRADE: NEW installed over OLD, the older
# version's package, and OLD over NEW, in the root that the caller's row
# has just removed NEW from, leaving it as it was ($work/fresh). After the
# upgrade the root must be as NEW's fresh install left it
# ($work/installed): every file NEW's, none of OLD's alone; and its
# programs run, PAUSE naming the new version. The downgrade the manager
# does or refuses, as DOWNGRADE says (done or refused), and where it
# refuses, does when told to (force); after it the root must be as OLD's
# install left it, and after the removal as before the first install. The
# caller's own:
#   manager ACTION FILE  the manager's command for ACTION (install,
#                        upgrade, downgrade, force or remove) on FILE
#   said_ACTION          that command as a user types it
#   listing              the root, listed by root_listing as the row lists it
#   in_the_root CMD...   CMD run in the root
# shellcheck disable=SC2154 # said_ACTION are the caller's, version facts.sh's
upgraded() {
    up_what=$1 up_new=$2 up_old=$3
    up_n=./$(basename "$2") up_o=./$(basename "$3")
    if manager install "$up_old" >"$work/log" 2>&1 && pause_says "$older_version"; then
        ok "$up_what: $said_install $up_o installs the older version, whose PAUSE says $older_version"
    else
        fail "$up_what: $said_install $up_o does not install the older version:" "$(tail -n 20 "$work/log")"
        return
    fi
    listing >"$work/older-installed"
    if ! manager upgrade "$up_new" >"$work/log" 2>&1; then
        fail "$up_what: $said_upgrade $up_n does not upgrade $older_version:" "$(tail -n 20 "$work/log")"
        return
    fi
    holds "$up_what: $said_upgrade $up_n over $older_version leaves what its fresh install does, no file of $older_version's" \
        "$work/installed"
    if pause_says "$version"; then
        ok "$up_what: upgraded, PAUSE says $version"
    else
        fail "$up_what: upgraded, PAUSE --version says:" "$(in_the_root /usr/bin/PAUSE --version 2>&1)"
    fi
    printf 'h e l l o' | in_the_root /usr/bin/echo5 >"$work/out" 2>&1 || true
    wrote "$up_what: upgraded, echo5" "$work/out"
    if [ "$4" = refused ]; then
        if manager downgrade "$up_old" >"$work/log" 2>&1; then
            fail "$up_what: $said_downgrade $up_o over $version downgrades it, where it was to refuse"
        else
            holds "$up_what: $said_downgrade $up_o over $version refuses to downgrade it, and leaves it whole" \
                "$work/installed"
        fi
        manager force "$up_old" >"$work/log" 2>&1 ||
            { fail "$up_what: $said_force $up_o does not downgrade:" "$(tail -n 20 "$work/log")"; return; }
        up_how=$said_force
    else
        manager downgrade "$up_old" >"$work/log" 2>&1 ||
            { fail "$up_what: $said_downgrade $up_o does not downgrade:" "$(tail -n 20 "$work/log")"; return; }
        up_how=$said_downgrade
    fi
    holds "$up_what: $up_how $up_o over $version leaves what its fresh install does" "$work/older-installed"
    if pause_says "$older_version"; then
        ok "$up_what: downgraded, PAUSE says $older_version"
    else
        fail "$up_what: downgraded, PAUSE --version says:" "$(in_the_root /usr/bin/PAUSE --version 2>&1)"
    fi
    if manager remove echo5 >"$work/log" 2>&1; then
        holds "$up_what: $said_remove echo5, once upgraded and downgraded, leaves the root as before the first install" \
            "$work/fresh"
    else
        fail "$up_what: $said_remove echo5 does not remove the downgraded one:" "$(tail -n 20 "$work/log")"
    fi
}

# pause_says VERSION: PAUSE in the root names that version.
pause_says() {
    [ "$(in_the_root /usr/bin/PAUSE --version 2>&1)" = "PAUSE (echo5) $1" ]
}

# holds WHAT LISTING: the root is as LISTING, by the caller's listing.
holds() {
    listing >"$work/now"
    if diff "$2" "$work/now" >"$work/diff"; then
        ok "$1"
    else
        fail "$1; it differs:" "$(head -n 20 "$work/diff")"
    fi
}
