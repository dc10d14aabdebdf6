#!/bin/sh
# wine.sh start|stop WINESERVER WINEBOOT: a persistent wineserver for
# $WINEPREFIX, with the prefix booted once, so that each case starts quickly
# and quietly; stopped, the prefix is deleted, as it holds a copy of each of
# Wine's own DLLs (1.2 GiB), and the next run boots it anew in about 10 s.
# wine.sh prefix WINESERVER WINEBOOT: only the booted prefix, no server.
# Wine's output goes to a log beside the prefix, not to CTest: a
# background process that kept CTest's pipe open would make CTest wait for
# it. The log is shown when a step fails.
#
# Where $ECHO5_WINE_TEMPLATE names a folder (on the prefix's file system,
# or the prefix is booted as before), the prefix is instead a copy of the
# one booted there, whose drive_c/windows, the DLL copies, is hard links to
# the template's: so the prefixes of checks run side by side cost 15 MB
# each, not 1.3 GiB, and none waits 10 s for a boot. A file written in
# place there, or its mode changed, would be so in every prefix at once;
# nothing of Wine's or of the installers should do it, and the template's
# check says whether anything did, by content and mode, as a time stamp
# can be kept (as Windows' CopyFile keeps it).
#
# wine.sh template WINESERVER WINEBOOT: the template booted, and what each
# of its files holds and its mode noted (the fixture CTest runs first).
# wine.sh template-check WINESERVER: the template's files hold what they
# held when booted, each with its mode; then the template is deleted (the
# fixture CTest runs last, however the rows that used it ended).
set -e
log=$WINEPREFIX.log
# fail WHAT [LOG]: WHAT failed, with its log ($log unless given).
fail() {
    echo "wine.sh: $1 failed; its output:" >&2
    cat "${2:-$log}" >&2
    exit 1
}
template=${ECHO5_WINE_TEMPLATE:-}
# noted DIR: each file of DIR (and each link) with its mode, owner and
# content, a line each, in a stable order: what the template's check
# compares, times left out.
noted() {
    (cd "$1" && find . ! -type d -printf '%y %m %U:%G %p\t%l\n' | LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}
# boot PREFIX LOG WINESERVER WINEBOOT: PREFIX made and booted, and its
# server, which ends once the boot is done and the registry saved, waited
# for.
boot() {
    mkdir -p "$1"
    WINEPREFIX=$1 "$4" -i </dev/null >>"$2" 2>&1 || fail "$4 -i" "$2"
    WINEPREFIX=$1 "$3" -w
}
# template_boot WINESERVER WINEBOOT: the template booted and noted, unless
# it is already: by the fixture, or by the first of the checks run without
# it.
template_boot() {
    mkdir -p "$(dirname "$template")"
    (
        flock 9
        if [ ! -f "$template.booted" ]; then
            rm -rf "$template"
            : >"$template.log"
            boot "$template" "$template.log" "$1" "$2"
            noted "$template" >"$template.noted"
            touch "$template.booted"
        fi
    ) 9>"$template.flock"
}
# copied TO: the template copied to the folder TO, its DLL copies as hard
# links; fails where they cannot be linked, as across file systems.
copied() {
    rm -rf "$1"
    mkdir -p "$1/drive_c"
    (cd "$template" && find . -mindepth 1 -maxdepth 1 ! -name drive_c -exec cp -a {} "$1/" \;)
    (cd "$template/drive_c" && find . -mindepth 1 -maxdepth 1 ! -name windows -exec cp -a {} "$1/drive_c/" \;)
    cp -al "$template/drive_c/windows" "$1/drive_c/windows" 2>/dev/null
}
# prefix WINESERVER WINEBOOT: $WINEPREFIX booted, or copied from the
# template, and no server of it left running.
prefix() {
    "$1" -k 2>/dev/null || true # one left over from an interrupted run
    gone
    mkdir -p "$WINEPREFIX"
    : >"$log"
    if [ -z "$template" ]; then
        boot "$WINEPREFIX" "$log" "$1" "$2"
        return
    fi
    template_boot "$1" "$2"
    copied "$WINEPREFIX" && return
    # On another file system than the template's (a build on disk beside a
    # temporary folder in memory): the copy made beside the template and
    # found through a link, not a prefix of 1.3 GiB of its own.
    rm -rf "$WINEPREFIX"
    away=$(mktemp -d "$(dirname "$template")/beside.XXXXXX")
    if copied "$away"; then
        ln -s "$away" "$WINEPREFIX"
        return
    fi
    rm -rf "$away"
    boot "$WINEPREFIX" "$log" "$1" "$2"
}
# gone: $WINEPREFIX deleted, and the copy it links to where it is a link.
gone() {
    [ ! -L "$WINEPREFIX" ] || rm -rf "$(readlink "$WINEPREFIX")"
    rm -rf "$WINEPREFIX"
}
case $1 in
prefix) prefix "$2" "$3" ;;
start)
    # The server first, then the prefix's own processes started under it,
    # which a case would otherwise start with its output pipe as theirs.
    if [ -n "$template" ]; then
        prefix "$2" "$3"
        "$2" -p </dev/null >>"$log" 2>&1 || fail "$2 -p"
        "$3" </dev/null >>"$log" 2>&1 || fail "$3"
    else
        mkdir -p "$WINEPREFIX"
        "$2" -k 2>/dev/null || true # one left over from an interrupted run
        "$2" -p </dev/null >"$log" 2>&1 || fail "$2 -p"
        "$3" -i </dev/null >>"$log" 2>&1 || fail "$3 -i"
    fi
    ;;
stop)
    "$2" -k 2>/dev/null || true
    "$2" -w 2>/dev/null || true
    gone
    ;;
template)
    [ -z "$template" ] || template_boot "$2" "$3"
    ;;
template-check)
    [ -n "$template" ] || exit 0
    [ -f "$template.booted" ] || { rm -rf "$template" "$template.log" "$template.flock"; exit 0; }
    changed=$(noted "$template" | diff "$template.noted" - | sed -n 's/^> //p')
    rm -rf "$template" "$template.booted" "$template.noted" "$template.log" "$template.flock"
    if [ -n "$changed" ]; then
        echo "wine.sh: files of the Wine template, which every prefix shares, are not as booted (their content, mode or owner):" >&2
        echo "$changed" >&2
        exit 1
    fi
    echo "wine.sh: every file of the Wine template holds what it did when booted, with its mode"
    ;;
esac
