#!/bin/sh
# readme-machines.sh [README [BUILDING [INSTALLING]]]: the tables of
# machines say, cell for cell, what cmake/machines says. README's install
# table (by default the tree's README.md) has a row per machine: its uname
# -m (a Linux machine's name without "linux-", none for Windows), its
# tarball, or its setup and zip as "`SETUP` or `ZIP`",
# its Debian package or none, the releases that package installs on, and
# its RPM package, named by RPM's arch of cmake/machines, or none, and its
# Arch Linux package, named by Arch's, or none. The
# releases are exactly those tests/releases.list has for the machine, as
# "Debian 11, 12 and 13 [1]; Ubuntu 20.04 [3]" and so on, each marked with
# how tests/releases.sh knows it (marks() below), so that no claim goes
# untested or underived, nor reads as tried where it was not. The
# paragraph under the table, and INSTALLING's account of what was tried where (by
# default docs/installing.md), say what each mark means, in the words of
# marks(). The machines table of BUILDING (by
# default docs/building.md) has a row per machine: its toolchain file and
# how the tests run it (as it is, under its emulator, or under Wine). Every
# row is some machine's, once, and every machine has its row. And README
# keeps to 120 lines, so that what grows goes into a guide instead.
set -u
. "$(dirname "$0")/lib.sh"
top=$(cd "$(dirname "$0")/.." && pwd)
readme=${1:-$top/README.md}
building=${2:-$top/docs/building.md}
installing=${3:-$top/docs/installing.md}
version=$("$top/scripts/version")
machine() { "$top/scripts/machine" "$@"; }
[ -n "$version" ] || stop "no version in CMakeLists.txt"
for f in "$readme" "$building" "$installing"; do
    [ -r "$f" ] || stop "$f: no such file"
done

# rows FILE HEADER: the table under the line HEADER, a row a line, its
# cells between tabs, without the bars and the spaces around them.
rows() {
    awk -v header="$2" '
        $0 == header { on = 1; getline; next }
        on && !/^\|/ { exit }
        on {
            sub(/^\| */, ""); sub(/ *\|$/, ""); gsub(/ *\| */, "\t")
            print
        }' "$1"
}
install=$(rows "$readme" '| machine | `uname -m` | portable tarball | Debian package | the package installs on | RPM package | Arch Linux package |')
machines=$(rows "$building" '| machine | toolchain file | tests run it |')
[ -n "$install" ] || stop "$readme: no install table"
[ -n "$machines" ] || stop "$building: no machines table"

# marks: a line for each way tests/releases.sh tries a release, as
# tests/releases.list's last column names it: the pattern, the mark the
# install table gives such a release, and what the mark means, which the
# paragraph under the table and INSTALLING must say in these words.
marks() {
    printf '%s\n' 'root [1] installed with apt' 'qemu-* [2] run under qemu-user' 'glibc-* [3] not tried'
}
# claims ARCH: what the install table must say a Debian package of ARCH
# installs on, from tests/releases.list: each distribution's versions in
# the order listed, "A, B and C", the distributions apart by "; ", and
# after each version whose mark the next one does not share, its mark.
claims() {
    marks | awk -v a="$1" 'FILENAME == "-" { m[$1] = $2; next }
        !/^#/ && NF && $4 == a {
            if (!($2 in n)) order[++d] = $2
            v[$2, ++n[$2]] = $3
            how = $5
            for (p in m) {
                re = p
                sub(/\*$/, ".*", re)
                if (how ~ "^" re "$") k[$2, n[$2]] = m[p]
            }
            if (k[$2, n[$2]] == "") k[$2, n[$2]] = "[" how "?]"
        }
        END {
            for (i = 1; i <= d; i++) {
                x = order[i]
                s = x
                for (j = 1; j <= n[x]; j++) {
                    s = s (j == 1 ? " " : j == n[x] ? " and " : ", ") v[x, j]
                    if (j == n[x] || k[x, j] != k[x, j + 1]) s = s " " k[x, j]
                }
                out = out (i > 1 ? "; " : "") s
            }
            print out
        }' - "$top/tests/releases.list"
}
# cell ROWS COLUMN VALUE: the rows whose COLUMN (from 1) is VALUE, or
# VALUE and then a remark in brackets.
cell() {
    printf '%s\n' "$1" | awk -F '\t' -v c="$2" -v v="$3" '$c == v || index($c, v " (") == 1'
}

for m in $(machine); do
    system=$(machine "$m" system)
    emulator=$(machine "$m" emulator)
    if [ "$system" = Windows ]; then
        uname='' file="\`echo5-$version-$m-setup.exe\` or \`echo5-$version-$m.zip\`" deb='' how="under Wine" on='' rpm='' pkg=''
    else
        uname="\`${m#linux-}\`" file="\`echo5-$version-$m.tar.gz\`"
        deb="\`echo5_${version}_$(machine "$m" debian).deb\`"
        on=$(claims "$(machine "$m" debian)")
        rpm="\`echo5-$version-1.$(machine "$m" rpm).rpm\`"
        pkg="\`echo5-$version-1-$(machine "$m" arch).pkg.tar.zst\`"
        how="as it is"
        [ -z "$emulator" ] || how="under \`$emulator\`"
    fi
    row=$(cell "$install" 3 "$file")
    if [ -z "$row" ] || [ "$(printf '%s\n' "$row" | wc -l)" != 1 ]; then
        fail "$readme: not one install row with $file for $m"
    else
        got=$(printf '%s\n' "$row" | cut -f 2,4,6,7)
        want=$(printf '%s\t%s\t%s\t%s' "$uname" "$deb" "$rpm" "$pkg")
        if [ "$got" = "$want" ]; then
            ok "$readme: $m's install row: uname -m ${uname:-none}, ${deb:-no Debian package}, ${rpm:-no RPM package}, ${pkg:-no Arch Linux package}"
        else
            fail "$readme: $m's install row says uname -m, Debian, RPM and Arch Linux package \"$(printf '%s' "$got" | tr '\t' ' ')\", not \"$(printf '%s' "$want" | tr '\t' ' ')\""
        fi
        said=$(printf '%s\n' "$row" | cut -f 5)
        case $said in
        "$on" | "$on ("*) ok "$readme: $m's package installs on ${on:-nothing}, as tests/releases.list has it" ;;
        *) fail "$readme: $m's install row says it installs on \"$said\", but tests/releases.list has \"$on\"" ;;
        esac
    fi
    row=$(cell "$machines" 2 "\`cmake/$m.cmake\`")
    if [ -z "$row" ] || [ "$(printf '%s\n' "$row" | wc -l)" != 1 ]; then
        fail "$building: not one machines row for $m with \`cmake/$m.cmake\`"
    else
        case $(printf '%s\n' "$row" | cut -f 3) in
        "$how" | "$how, "* | "$how "*) ok "$building: $m's row: run $how" ;;
        *) fail "$building: $m's row says the tests run it \"$(printf '%s\n' "$row" | cut -f 3)\", not $how" ;;
        esac
    fi
done
# What each mark means, in the paragraph under the install table and in
# INSTALLING, for every mark of tests/releases.list's releases; a paragraph
# is read as one line, wherever it wraps.
legend=$(awk -v header='| machine | `uname -m` | portable tarball | Debian package | the package installs on | RPM package | Arch Linux package |' '
    $0 == header { on = 1; next }
    on && /^\|/ { next }
    on && NF { said = said (said == "" ? "" : " ") $0; next }
    on && said != "" { exit }
    END { print said }' "$readme")
guide=$(tr -s '\n' ' ' <"$installing")
used=$(awk '!/^#/ && NF { print $5 }' "$top/tests/releases.list" | sort -u)
wanted=$(marks | while read -r pattern mark meaning; do
    for how in $used; do
        # shellcheck disable=SC2254 # the pattern is one
        case $how in $pattern)
            echo "$mark $meaning"
            break
            ;;
        esac
    done
done)
while read -r said; do
    case $legend in
    *"$said"*) ok "$readme: the paragraph under the install table says \"$said\"" ;;
    *) fail "$readme: the paragraph under the install table does not say \"$said\"" "${legend:-(none)}" ;;
    esac
    case $guide in
    *"$said"*) ok "$installing: says \"$said\"" ;;
    *) fail "$installing: does not say \"$said\", what the install table's mark means" ;;
    esac
done <<WANTED
$wanted
WANTED
# awk, not wc -l, so that a last line without its line end counts too.
lines=$(awk 'END { print NR }' "$readme")
if [ "$lines" -le 120 ]; then
    ok "$readme: $lines lines, at most 120"
else
    fail "$readme: $lines lines, more than 120: move the detail into a guide under docs/ and link to it"
fi
count=$(machine | wc -l)
for table in install machines; do
    eval "n=\$(printf '%s\n' \"\$$table\" | wc -l)"
    # shellcheck disable=SC2154 # set by the eval
    if [ "$n" = "$count" ]; then
        ok "the $table table: one row a machine, no other"
    else
        fail "the $table table has $n rows for $count machines"
    fi
done
finish
