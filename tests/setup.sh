#!/bin/sh
# setup.sh [DIR]: each Windows installer that scripts/package made (in DIR,
# by default build/packages) installed for real under Wine, silently, and
# removed again, in a fresh Wine prefix for each machine, by root or any
# user. After the install: the zip's files in Program Files, the Apps and
# features key with its values, and the install folder on the system PATH,
# as the registry on disk holds it (wineserver -w has Wine save it); a new
# console finds echo5 by name and it writes what it should. After the
# silent uninstall: the files, the folder and the key gone, and PATH
# exactly as it was. That for each row of a table of PATHs met before the
# install: Wine's own, one of 3000 characters (past what an NSIS string
# holds), one that has the folder already in another spelling, one that
# has the other installer's folder by the variable that names it (which a
# 32-bit installer must not read as its own), one that
# has it already exactly as the installer would write it (so the
# uninstaller, which takes out only what its installer added, leaves it),
# one edited after the install, one that ends with a separator. The first
# row also compares the whole prefix, files and registry, before the
# install and after the uninstall and a restart, apart from what Wine
# itself changes (see snapshot below). Two cases more a machine, upgrade
# and downgrade, run one installer over the other's version (run_over).
# Each case, a machine's installer and a row, is a CTest row of its own
# (tests/steps.cmake), in a prefix of its own, copied from one booted once
# where $ECHO5_WINE_TEMPLATE names it (tests/wine.sh).
#   setup.sh --case MACHINE N [DIR]: the Nth row, for MACHINE; for N
#   upgrade or downgrade, that case.
#   setup.sh --cases: the cases, a line each: MACHINE, N and the row's name.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/facts.sh
. "$src/tests/facts.sh"
case=
listing=
if [ "${1:-}" = --case ]; then
    case="$2 $3"
    shift 3
elif [ "${1:-}" = --cases ]; then
    listing=yes
    shift
fi
. "$src/tests/lib.sh"
pkg=${1:-$src/build/packages}
work=$(scratch -d)
export WINEDEBUG=fixme-all WINEPREFIX="$work/prefix"
# A case that failed shows what Wine said at each of its steps before its
# folder goes: a Windows program that crashed or could not start says so
# there (which process, and where), and Wine's debugger's report with it.
at_exit '[ "$failed" = 0 ] || for f in "$work"/*.log; do [ ! -f "$f" ] || { echo "--- what Wine said, $(basename "$f"):"; cat "$f"; } >&2; done
    sh "$src/tests/wine.sh" stop wineserver; rm -rf "$work"'
command -v wine >/dev/null && command -v wineserver >/dev/null || stop "no wine: install Debian's wine, wine64 and wine32:i386"

environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\echo5'

# Messages name folders with / (lib.sh's echo would read \e in them).
# settle: every Wine process of the prefix gone and the registry saved.
settle() { wineserver -w; }
# path_now: the system Path (Wine names it PATH) as system.reg holds it: its type (str(2) for
# REG_EXPAND_SZ, str for REG_SZ) and its text, in the file's own escapes. Wine 8
# keeps it under CurrentControlSet; Wine 10 makes that a link to ControlSet001,
# under which the file holds it.
path_now() {
    awk '/^\[/ { on = ($0 ~ /^\[System\\\\[A-Za-z0-9]+\\\\Control\\\\Session Manager\\\\Environment\]/); next }
        on && tolower(substr($0, 1, 7)) == "\"path\"=" { print substr($0, 8); exit }' "$WINEPREFIX/system.reg"
}
# as_reg TEXT: TEXT as system.reg writes a REG_EXPAND_SZ of it.
as_reg() { printf 'str(2):"%s"\n' "$(printf '%s' "$1" | sed 's/\\/\\\\/g')"; }
# set_path TEXT: the system Path made TEXT, a REG_EXPAND_SZ.
set_path() {
    wine reg add "$environment" /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null 2>>"$work/reg.log"
    settle
}
# snapshot NAME: the prefix as it is, its files by checksum (the registry's
# files apart, which hold the time of every key) and its registry without
# those times or empty lines, and without what Wine itself changes as its
# desktop starts for a program with windows (the installer) and as the
# prefix boots again: its display adapter's DriverDateData, the time the
# adapter was last set up; the names of the display adapters' and monitors'
# classes and an empty NetworkCards key, which the desktop takes away and
# wineboot puts back.
snapshot() {
    (cd "$WINEPREFIX" && find . -path ./dosdevices -prune -o -type f ! -name '*.reg' -print0 | LC_ALL=C sort -z |
        xargs -0 -r sha256sum) >"$work/$1.files"
    for reg in system.reg user.reg userdef.reg; do
        sed -e 's/^\(\[.*\]\) [0-9]*$/\1/' -e '/^#time=/d' -e '/^$/d' -e '/^"DriverDateData"=/d' \
            -e '/^@="\(Display adapters\|Monitors\)"$/d' -e '/^\[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\NetworkCards\]$/d' \
            "$WINEPREFIX/$reg" |
            sed "s|^|$reg: |"
    done >"$work/$1.reg"
}
# key_values VIEW: the Apps and features key's values, a line each as
# "NAME TYPE DATA", as reg reads them in that registry view (32 or 64).
key_values() {
    wine reg query "$uninstall" "/reg:$1" 2>>"$work/reg.log" | tr -d '\r' |
        awk 'NF >= 2 && $2 ~ /^REG_/ { sub(/^ +/, ""); gsub(/    /, " "); print }' | LC_ALL=C sort
}

# The PATHs met before the install, as rows "NAME|BEFORE|EDIT|INSTALLED|AFTER":
# with {own} Wine's own Path, {dir} the install folder, {pf} the variable
# that names its Program Files as a 64-bit console expands it (the win32
# installer's is %ProgramFiles(x86)%) and {pf_other} the other one; EDIT,
# where not empty, is what Path is made after the install and before the
# uninstall.
long=$(i=0; while [ $i -lt 150 ]; do printf 'C:\\Tools\\long-path-%04d;' "$i"; i=$((i + 1)); done)
long=${long%;}
rows="Wine's own|{own}||{own};{dir}|{own}
${#long} characters|$long||$long;{dir}|$long
the folder there already, as {pf}, in capitals, with a trailing backslash|{own};{pf}\\ECHO5\\||{own};{pf}\\ECHO5\\|{own};{pf}\\ECHO5\\
the other installer's folder there, as {pf_other}, which is not this one's|{own};{pf_other}\\echo5||{own};{pf_other}\\echo5;{dir}|{own};{pf_other}\\echo5
the folder there already, exactly as the installer would write it|{own};{dir}||{own};{dir}|{own};{dir}
an entry added after the install|{own}|{own};{dir};C:\\Later|{own};{dir}|{own};C:\\Later
a separator at its end|{own};||{own};{dir};|{own};"
[ "${#long}" -ge 3000 ] || stop "the long PATH has ${#long} characters, fewer than 3000"

# fill TEXT: a cell of the table with its {own}, {dir}, {pf} and {pf_other}
# filled in.
fill() {
    # From the environment, as awk -v would read \v in a PATH as a tab.
    printf '%s' "$1" | own=$own dir=$dir pf=$pf pf_other=$pf_other awk '{
        n = split("own dir pf pf_other", names, " ")
        for (k = 1; k <= n; k++) {
            key = "{" names[k] "}"
            while ((i = index($0, key)) > 0) $0 = substr($0, 1, i - 1) ENVIRON[names[k]] substr($0, i + length(key))
        }
        print }'
}

machines=
for machine in $("$src/scripts/machine"); do
    [ "$("$src/scripts/machine" "$machine" system)" = Windows ] || continue
    [ -n "$listing" ] || for f in "$pkg/echo5-$version-$machine-setup.exe" "$pkg/echo5-$version-$machine.zip"; do
        [ -f "$f" ] || stop "$machine: no $f: scripts/package makes it"
    done
    machines="$machines $machine"
done
[ -n "$machines" ] || stop "no Windows machine in cmake/machines"

# case_prefix MACHINE: a case's start, for that machine's installer: its
# file ($setup, $name), its zip unpacked ($ztree), the registry view, the
# install folder as Windows ($dir) and Wine's drive_c ($folder) name it,
# and a fresh prefix, whose own PATH is $own.
case_prefix() {
    machine=$1
    setup=$pkg/echo5-$version-$machine-setup.exe
    zip=$pkg/echo5-$version-$machine.zip
    case $machine in
    win32) view=32 dir='C:\Program Files (x86)\echo5' folder='Program Files (x86)/echo5' pf='%ProgramFiles(x86)%' pf_other='%ProgramFiles%' ;;
    *) view=64 dir='C:\Program Files\echo5' folder='Program Files/echo5' pf='%ProgramFiles%' pf_other='%ProgramFiles(x86)%' ;;
    esac
    name=$(basename "$setup")
    sh "$src/tests/wine.sh" prefix wineserver wineboot >"$work/wineboot.log" 2>&1 ||
        stop "$machine: no Wine prefix" "$(tail -n 5 "$work/wineboot.log")"
    own=$(path_now | sed -n 's/^str(2):"\(.*\)"$/\1/p' | sed 's/\\\\/\\/g')
    [ -n "$own" ] || stop "$machine: no REG_EXPAND_SZ Path in a fresh prefix's system.reg"
    mkdir "$work/zip"
    unzip -q "$zip" -d "$work/zip"
    ztree=$work/zip/echo5-$version-$machine
}

# key_wanted VERSION ZTREE: the values the Apps and features key must hold,
# as key_values gives them, after an install into $dir that added it to
# PATH, of that version, whose zip's files are ZTREE.
key_wanted() {
    kb=$(cd "$2" && find . -type f -printf '%s\n' | awk '{ n += int(($1 + 1023) / 1024) } END { print n }')
    printf '%s\n' "AddedPathEntry REG_SZ $dir" "DisplayName REG_SZ echo5 $1" "DisplayVersion REG_SZ $1" \
        "EstimatedSize REG_DWORD $(printf '0x%x' "$kb")" "InstallLocation REG_SZ $dir" \
        "NoModify REG_DWORD 0x1" "NoRepair REG_DWORD 0x1" "Publisher REG_SZ The echo5 developers" \
        "QuietUninstallString REG_SZ \"$dir\\uninstall.exe\" /S" "UninstallString REG_SZ \"$dir\\uninstall.exe\"" |
        LC_ALL=C sort
}

# run_over MACHINE WAY: one installer run silently over the other, as
# winget's upgrade does, with Wine's own PATH: for WAY upgrade the newer
# over the older version's (scripts/package --older), for downgrade the
# older over the newer. After it the folder must hold exactly the second
# one's files, none of the first's alone; its key be the second's, but
# AddedPathEntry still the first's record; PATH hold the folder once; and
# the uninstall leave PATH as before the first install, with the folder and
# the key gone.
run_over() {
    case_prefix "$1"
    "$src/scripts/package" --older setup "$pkg" "$work/older" "$machine" >"$work/older.log" 2>&1 ||
        stop "$machine: scripts/package --older setup made no older installer:" "$(tail -n 20 "$work/older.log")"
    old=$(tail -n 1 "$work/older.log")
    unzip -q "$work/older/echo5-$old-$machine.zip" -d "$work/zip"
    otree=$work/zip/echo5-$old-$machine
    osetup=$work/older/echo5-$old-$machine-setup.exe
    if [ "$2" = upgrade ]; then
        first=$osetup second=$setup tree=$ztree v=$version
    else
        first=$setup second=$osetup tree=$otree v=$old
    fi
    how="$(basename "$second") /S over $(basename "$first")"
    # Between the two, an entry added after the first: the upgrade must
    # leave the folder's entry where it is, before it.
    for s in "$first" "$second"; do
        wine "$s" /S </dev/null >"$work/install.log" 2>&1 || stop "$(basename "$s") /S exited $?" "$(cat "$work/install.log")"
        settle
        [ "$s" = "$second" ] || set_path "$own;$dir;C:\\Later"
    done
    (cd "$tree" && find . -type f -printf '%P\n' && echo uninstall.exe) | LC_ALL=C sort >"$work/want.files"
    (cd "$WINEPREFIX/drive_c/$folder" && find . -type f -printf '%P\n') | LC_ALL=C sort >"$work/got.files"
    differ=
    for f in $(cd "$tree" && find . -type f -printf '%P\n'); do
        cmp -s "$tree/$f" "$WINEPREFIX/drive_c/$folder/$f" || differ="$differ $f"
    done
    if diff "$work/want.files" "$work/got.files" >"$work/diff" && [ -z "$differ" ]; then
        ok "$how: C:/$folder holds exactly the files of $v, byte for byte, none of the other's alone"
    else
        fail "$how: C:/$folder holds other files than $v's:$differ" "$(cat "$work/diff")"
    fi
    got=$(key_values "$view") want=$(key_wanted "$v" "$tree")
    if [ "$got" = "$want" ]; then
        ok "$how: Apps and features says $v, and AddedPathEntry is still the first install's record"
    else
        fail "$how: its Apps and features key holds:" "$got" "not:" "$want"
    fi
    if [ "$(path_now)" = "$(as_reg "$own;$dir;C:\\Later")" ]; then
        ok "$how: PATH holds the folder once, where the first install added it"
    else
        fail "$how: PATH is" "$(path_now)" "not" "$(as_reg "$own;$dir;C:\\Later")"
    fi
    printf 'h e l l o' | wine cmd /c echo5 >"$work/out" 2>>"$work/console.log" || true
    # shellcheck disable=SC2059 # the format is ours
    if [ "$(od -c <"$work/out")" = "$(printf "$windows_run" | od -c)" ]; then
        ok "$how: a new console finds echo5 by name; it writes hello and Windows' PAUSE prompt"
    else
        fail "$how: a new console, fed h e l l o, given echo5 by name, wrote:" "$(od -c <"$work/out")"
    fi
    wine "$dir\\uninstall.exe" /S </dev/null >"$work/uninstall.log" 2>&1 ||
        stop "$how: the uninstaller's /S exited $?" "$(cat "$work/uninstall.log")"
    settle
    left=
    [ "$(path_now)" = "$(as_reg "$own;C:\\Later")" ] || left="$left PATH changed: $(path_now),"
    [ ! -e "$WINEPREFIX/drive_c/$folder" ] || left="$left C:/$folder: $(cd "$WINEPREFIX/drive_c/$folder" && find . -mindepth 1 -printf '%P ')"
    [ -z "$(key_values "$view")" ] || left="$left its key,"
    if [ -z "$left" ]; then
        ok "$how: uninstalled, PATH is as before the first install but for the entry added since, the folder and the key are gone"
    else
        fail "$how: the uninstaller left$left"
    fi
}

# run_case MACHINE N: the Nth row of the table for that machine's
# installer, in a prefix of its own.
run_case() {
    case_prefix "$1"
    line=$(printf '%s\n' "$rows" | sed -n "$2p")
    [ -n "$line" ] || stop "no row $2 in the table"
    IFS='|' read -r row before edit installed after <<ROW
$line
ROW
    row=$(fill "$row") before=$(fill "$before") edit=$(fill "$edit") installed=$(fill "$installed") after=$(fill "$after")
    [ "$before" = "$own" ] || set_path "$before"
    # Only this row compares the prefix after the uninstall with it.
    [ "$row" != "Wine's own" ] || snapshot before
    wine "$setup" /S </dev/null >"$work/install.log" 2>&1 || stop "$name, PATH $row: /S exited $?" "$(cat "$work/install.log")"
    settle

    if [ "$row" = "Wine's own" ]; then
        differ=
        for f in $(cd "$ztree" && find . -type f -printf '%P\n' | LC_ALL=C sort); do
            cmp -s "$ztree/$f" "$WINEPREFIX/drive_c/$folder/$f" || differ="$differ $f"
        done
        if [ -z "$differ" ] && [ -f "$WINEPREFIX/drive_c/$folder/uninstall.exe" ]; then
            ok "$name: /S installs the zip's files, byte for byte, and uninstall.exe in C:/$folder"
        else
            fail "$name: /S left in C:/$folder other files than the zip's, or no uninstall.exe:$differ"
        fi
        want=$(key_wanted "$version" "$ztree")
        got=$(key_values "$view")
        if [ "$got" = "$want" ]; then
            ok "$name: its Apps and features key, in the $view-bit view, with its values"
        else
            fail "$name: its Apps and features key, in the $view-bit view, holds:" "$got" "not:" "$want"
        fi
        printf 'h e l l o' | wine cmd /c echo5 >"$work/out" 2>>"$work/console.log" || true
        # shellcheck disable=SC2059 # the format is ours
        if [ "$(od -c <"$work/out")" = "$(printf "$windows_run" | od -c)" ]; then
            ok "$name: a new console finds echo5 by name on PATH; it writes hello and Windows' PAUSE prompt"
        else
            fail "$name: a new console, fed h e l l o, given echo5 by name, wrote:" "$(od -c <"$work/out")"
        fi
        settle
    fi

    if [ "$(path_now)" = "$(as_reg "$installed")" ]; then
        ok "$name, PATH $row: installed, PATH is as it should be, REG_EXPAND_SZ"
    else
        fail "$name, PATH $row: installed, PATH is" "$(path_now)" "not" "$(as_reg "$installed")"
    fi
    [ -z "$edit" ] || set_path "$edit"

    wine "$dir\\uninstall.exe" /S </dev/null >"$work/uninstall.log" 2>&1 ||
        stop "$name, PATH $row: the uninstaller's /S exited $?" "$(cat "$work/uninstall.log")"
    # It runs from a copy of itself in %TEMP% and returns at once.
    settle
    if [ "$(path_now)" = "$(as_reg "$after")" ]; then
        ok "$name, PATH $row: uninstalled, PATH is as it should be, byte for byte"
    else
        fail "$name, PATH $row: uninstalled, PATH is" "$(path_now)" "not" "$(as_reg "$after")"
    fi
    left=
    [ ! -e "$WINEPREFIX/drive_c/$folder" ] || left="$left C:/$folder,"
    [ -z "$(key_values "$view")" ] || left="$left its key,"
    if [ -z "$left" ]; then
        ok "$name, PATH $row: uninstalled, its folder and its key are gone"
    else
        fail "$name, PATH $row: the uninstaller left$left"
    fi
    if [ "$row" = "Wine's own" ]; then
        # The uninstaller's copy of itself in %TEMP% cannot delete
        # itself as it runs, so it asks Windows to at the next restart
        # (PendingFileRenameOperations); wineboot -r is that restart.
        wineboot -r </dev/null >"$work/restart.log" 2>&1 || true
        settle
        snapshot after
        if diff "$work/before.files" "$work/after.files" >"$work/diff" &&
            diff "$work/before.reg" "$work/after.reg" >>"$work/diff"; then
            ok "$name: after the uninstall, the prefix's files and registry are as before the install"
        else
            fail "$name: after the uninstall, the prefix differs from before the install:" "$(head -n 40 "$work/diff")"
        fi
    fi
}

if [ -n "$listing" ]; then
    # A listing, not a check: no closing line.
    trap - EXIT
    rm -rf "$work"
    for machine in $machines; do
        printf '%s\n' "$rows" | awk -F '|' -v m="$machine" '{ print m, NR, $1 }'
        echo "$machine upgrade the newer setup over the version before it"
        echo "$machine downgrade the older setup over the newer one"
    done
    exit 0
fi
[ -n "$case" ] || stop "setup.sh --case MACHINE N [DIR]: one case (ctest -L setup runs them all)"
# shellcheck disable=SC2086 # two words
case $case in
*" upgrade" | *" downgrade") run_over $case ;;
*) run_case $case ;;
esac
finish
