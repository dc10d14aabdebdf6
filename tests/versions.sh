#!/bin/sh
# versions.sh [FILE...]: every file given (by default the manual pages, the
# changelog, the copyright, the README and the guides) names the version
# scripts/version gives, where it names one at all. A manual page's header
# line (.TH) names "echo5 VERSION" and is dated as the changelog's newest
# entry, so the date stays what was typed and a rebuild gives the same
# page; every "echo5 VERSION" or "(echo5) VERSION" of a page names it too.
# The changelog's newest entry is that version. Every versioned file name
# (echo5-VERSION-..., echo5_VERSION_...) of any file names it: a release
# that moved on and left a page or a guide behind is refused. A file is of
# its kind by its name (NAME.1, changelog), as a copy keeps it.
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/facts.sh"
top=$(cd "$(dirname "$0")/.." && pwd)
[ -n "$version" ] || stop "no version from scripts/version"
stamp=$(sed -n 's/^ -- .*>  //p' "$top/packaging/changelog" | head -n 1)
date=$(LC_ALL=C date -u -d "$stamp" +%Y-%m-%d 2>/dev/null) ||
    stop "packaging/changelog: its newest entry's date cannot be read: \"$stamp\""
work=$(scratch -d)
at_exit 'rm -rf "$work"'
[ $# -gt 0 ] || set -- "$top"/man/*.1 "$top/packaging/changelog" "$top/packaging/copyright" \
    "$top"/*.md "$top"/docs/*.md

# current FILE WHAT ERE: every match of ERE in FILE names $version, as the
# first run of digits and dots after "echo5" in it.
current() {
    grep -noE -e "$3" "$1" | sed 's/^\([0-9]*\):\(.*echo5[^0-9]*\([0-9][0-9.]*[0-9]\).*\)/\1 \3 \2/' >"$work/found"
    [ -s "$work/found" ] || return 0
    stale=0
    while read -r line named match; do
        [ "$named" = "$version" ] || { fail "$1:$line: $match, not $version"; stale=1; }
    done <"$work/found"
    [ "$stale" = 1 ] || ok "$1: $(wc -l <"$work/found") $2, each of $version"
}

for file in "$@"; do
    [ -r "$file" ] || { fail "$file: no such file"; continue; }
    case $(basename "$file") in
    *.1)
        th=$(grep -m 1 '^\.TH ' "$file")
        said=$(printf '%s\n' "$th" | sed -n 's/^\.TH [^ ]* [^ ]* \([^ ]*\) "echo5 \([^"]*\)".*/\1 \2/p')
        if [ -z "$said" ]; then
            fail "$file: no header line .TH NAME SECTION DATE \"echo5 VERSION\"" "$th"
        else
            [ "${said#* }" = "$version" ] && ok "$file: its header names echo5 $version" ||
                fail "$file: its header names echo5 ${said#* }, not $version" "$th"
            [ "${said%% *}" = "$date" ] && ok "$file: its header is dated $date, as the changelog's newest entry" ||
                fail "$file: its header is dated ${said%% *}, not $date, the changelog's newest entry's" "$th"
        fi
        current "$file" "versions in its text" '(\(echo5\)|echo5) [0-9]+(\.[0-9]+)+'
        ;;
    changelog)
        newest=$(sed -n '1s/^echo5 (\([^)]*\)).*/\1/p' "$file")
        [ "$newest" = "$version" ] && ok "$file: its newest entry is $version" ||
            fail "$file: its newest entry is ${newest:-not an echo5 one}, not $version" "$(head -n 1 "$file")"
        ;;
    esac
    current "$file" "versioned file names" 'echo5[-_][0-9]+(\.[0-9]+)+[-_.][A-Za-z0-9_.-]*'
done
finish
