#!/bin/sh
# links.sh DIR: every relative link of the Markdown under DIR (its .md and
# .txt files, as a Windows zip names its README) leads somewhere: the file
# or folder exists, and an #anchor is one that GitHub makes for a heading
# of that file. Links in code, and links to other sites, are left alone.
# Run on the source tree and on each unpacked package, whose files sit
# differently.
. "$(dirname "$0")/lib.sh"
[ $# = 1 ] && [ -d "$1" ] || stop "usage: links.sh DIR"
# Every name canonical, so that a link and the file it names compare equal
# however the link spells the way there.
dir=$(realpath "$1")
work=$(scratch -d)
at_exit 'rm -rf "$work"'

# In a clone, what Git has or would take, but not a build folder's: one
# named otherwise than .gitignore knows (cmake -B b) is not ignored, and
# the bad copies its rows write there are no part of the project. A build
# folder is where CMake left its CMakeCache.txt, and Git tracks none.
# CMake's own .txt files are not Markdown.
if [ "$(git -C "$dir" rev-parse --show-toplevel 2>/dev/null)" = "$dir" ]; then
    {
        git -C "$dir" ls-files --cached -- '*.md' '*.txt' | sed 's/^/T /'
        git -C "$dir" ls-files --others --exclude-standard -- '*.md' '*.txt' | sed 's/^/U /'
    } | awk -v dir="$dir" '
        { kind[NR] = $1; name[NR] = substr($0, 3) }
        $1 == "U" && name[NR] ~ /(^|\/)CMakeCache\.txt$/ {
            b = name[NR]
            sub(/CMakeCache\.txt$/, "", b)
            builds[b]
        }
        END {
            for (i = 1; i <= NR; i++) {
                built = 0
                if (kind[i] == "U")
                    for (b in builds)
                        if (substr(name[i], 1, length(b)) == b) built = 1
                if (!built) print dir "/" name[i]
            }
        }'
else
    find "$dir" -type f \( -name '*.md' -o -name '*.txt' \)
fi | grep -v '/CMakeLists\.txt$' | LC_ALL=C sort >"$work/files"
[ -s "$work/files" ] || stop "no .md or .txt file under $dir"

# One pass over every file: "H FILE ANCHOR" for each heading, and
# "L FILE LINE TARGET" for each relative link. Bytes, not characters: a
# heading's letters beyond ASCII are kept as GitHub keeps them.
# shellcheck disable=SC2016 # awk's own dollars
tr '\n' '\0' <"$work/files" | xargs -0 env LC_ALL=C awk '
function slug(text,   s, i, c, out) {
    # Markup of a heading is no part of its anchor: links give their text.
    gsub(/\]\([^)]*\)/, "", text)
    s = tolower(text)
    out = ""
    for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (index("abcdefghijklmnopqrstuvwxyz0123456789_-", c) || c > "~")
            out = out c
        else if (c == " ")
            out = out "-"
    }
    return out
}
function heading(text,   base, a) {
    sub(/^[ \t]+/, "", text)
    sub(/[ \t]+#+[ \t]*$/, "", text)
    sub(/^#+[ \t]*$/, "", text)
    sub(/[ \t]+$/, "", text)
    base = slug(text)
    # A second heading of the same anchor gets -1, a third -2, and so on.
    a = base
    if (base in seen) {
        a = base "-" seen[base]
        seen[base]++
    } else {
        seen[base] = 1
    }
    print "H", FILENAME, a
}
function links(s,   t) {
    # Code spans hold text, not links.
    gsub(/`[^`]*`/, "", s)
    while (match(s, /\]\([^)]*\)/)) {
        t = substr(s, RSTART + 2, RLENGTH - 3)
        s = substr(s, RSTART + RLENGTH)
        target(t)
    }
}
function target(t) {
    sub(/^[ \t]+/, "", t)
    # An optional title after the target, or the target in angle brackets.
    if (t ~ /^</) { sub(/^</, "", t); sub(/>.*/, "", t) } else sub(/[ \t].*/, "", t)
    # Other sites, mail and absolute paths are not the tree'"'"'s.
    if (t == "" || t ~ /^[A-Za-z][A-Za-z0-9+.-]*:/ || t ~ /^\//)
        return
    print "L", FILENAME, FNR, t
}
FNR == 1 { fence = ""; prev = ""; split("", seen) }
{ sub(/\r$/, "") }
fence != "" {
    if ($0 ~ "^ ? ? ?" fence "[`~]*[ \t]*$") fence = ""
    prev = ""
    next
}
/^ ? ? ?(```|~~~)/ {
    fence = substr($0, match($0, /[`~]/), 3)
    prev = ""
    next
}
# Indented code: four spaces or a tab after a blank line, or after more of it.
/^(    |\t)/ && (prev == "" || prev == "code") { prev = "code"; next }
/^ ? ? ?#+([ \t]|$)/ && $0 !~ /^ *#######/ {
    line = $0
    sub(/^ *#+/, "", line)
    heading(line)
    links(line)
    prev = "heading"
    next
}
# A line of = or - under a paragraph line makes that line a heading.
/^ ? ? ?(=+|-+)[ \t]*$/ && prev == "text" { heading(last); prev = "heading"; next }
# A reference definition: [name]: target
/^ ? ? ?\[[^]]+\]:/ { t = $0; sub(/^ *\[[^]]+\]:/, "", t); target(t); prev = "text"; next }
{
    links($0)
    if ($0 ~ /^[ \t]*$/) prev = ""
    else { prev = "text"; last = $0 }
}
' >"$work/found"

# The anchors of each file, a line each as FILE#ANCHOR.
awk '$1 == "H" { print $2 "#" $3 }' "$work/found" >"$work/anchors"

while read -r file; do
    awk -v f="$file" '$1 == "L" && $2 == f { print $3, $4 }' "$work/found" >"$work/links"
    name=${file#"$dir"/}
    n=0
    dead=0
    while read -r line link; do
        n=$((n + 1))
        path=${link%%#*}
        anchor=
        [ "$path" = "$link" ] || anchor=${link#*#}
        # A space in a file name is written %20.
        path=$(printf '%s' "$path" | sed 's/%20/ /g')
        to=$file
        [ -z "$path" ] || to=$(realpath -m "$(dirname "$file")/$path")
        if [ ! -e "$to" ]; then
            fail "$name:$line: $link: no such file"
        elif [ -z "$anchor" ] || grep -Fxq -- "$to#$anchor" "$work/anchors"; then
            continue
        elif ! grep -Fxq -- "$to" "$work/files"; then
            fail "$name:$line: $link: an anchor in a file that is not Markdown"
        else
            fail "$name:$line: $link: no heading of ${to##*/} makes #$anchor" \
                "its headings make: $(grep -F -- "$to#" "$work/anchors" | sed 's/.*#/#/' | tr '\n' ' ')"
        fi
        dead=$((dead + 1))
    done <"$work/links"
    [ "$dead" != 0 ] || [ "$n" = 0 ] || ok "$name: $n links"
done <"$work/files"
finish
