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
# one booted there (by the first start that finds none), whose
# drive_c/windows, the DLL copies, is hard links to the template's: so the
# prefixes of checks run side by side cost 15 MB each, not 1.3 GiB, and
# none waits 10 s for a boot. Nothing of Wine's or of the installers
# writes into an existing file there (wine.sh template-check says whether
# anything did); the registry and the rest are copies of their own.
#
# wine.sh template-check WINESERVER: the template's files are as booted,
# none written since; then the template is deleted.
set -e
log=$WINEPREFIX.log
fail() {
    echo "wine.sh: $1 failed; its output:" >&2
    cat "$log" >&2
    exit 1
}
template=${ECHO5_WINE_TEMPLATE:-}
# boot WINESERVER WINEBOOT: $WINEPREFIX made and booted, and its server,
# which ends once the boot is done and the registry saved, waited for.
boot() {
    mkdir -p "$WINEPREFIX"
    "$2" -i </dev/null >>"$log" 2>&1 || fail "$2 -i"
    "$1" -w
}
# prefix WINESERVER WINEBOOT: $WINEPREFIX booted, or copied from the
# template, and no server of it left running.
prefix() {
    "$1" -k 2>/dev/null || true # one left over from an interrupted run
    mkdir -p "$WINEPREFIX"
    : >"$log"
    if [ -z "$template" ]; then
        boot "$1" "$2"
        return
    fi
    mkdir -p "$(dirname "$template")"
    (
        flock 9
        if [ ! -f "$template.booted" ]; then
            rm -rf "$template"
            export WINEPREFIX="$template"
            log=$template.log
            : >"$log"
            boot "$1" "$2"
            touch "$template.booted"
        fi
    ) 9>"$template.flock"
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX/drive_c"
    (cd "$template" && find . -mindepth 1 -maxdepth 1 ! -name drive_c -exec cp -a {} "$WINEPREFIX/" \;)
    (cd "$template/drive_c" && find . -mindepth 1 -maxdepth 1 ! -name windows -exec cp -a {} "$WINEPREFIX/drive_c/" \;)
    if ! cp -al "$template/drive_c/windows" "$WINEPREFIX/drive_c/windows" 2>>"$log"; then
        # On another file system than the template's, where nothing can be
        # linked: a prefix of its own after all.
        rm -rf "$WINEPREFIX"
        boot "$1" "$2"
    fi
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
    rm -rf "$WINEPREFIX"
    ;;
template-check)
    [ -n "$template" ] || exit 0
    [ -f "$template.booted" ] || { rm -rf "$template" "$template.log" "$template.flock"; exit 0; }
    written=$(find "$template" -newer "$template.booted" ! -type d)
    rm -rf "$template" "$template.booted" "$template.log" "$template.flock"
    if [ -n "$written" ]; then
        echo "wine.sh: files of the Wine template, which every prefix shares, were written after it was booted:" >&2
        echo "$written" >&2
        exit 1
    fi
    ;;
esac
