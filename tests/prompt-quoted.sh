#!/bin/sh
# prompt-quoted.sh PAUSE FILE...: every quotation of PAUSE's prompt in the
# documents given (the README and the manual pages) is the prompt that the
# program PAUSE prints before it waits, byte for byte but for its trailing
# space, which a block of output in a document loses. A quotation is a
# line that says "press" and then "continue", in any case, so a stale or
# mistyped one is still found; each document quotes the prompt at least
# once, so one rewritten past finding fails too.
set -u
. "$(dirname "$0")/lib.sh"
[ $# -ge 2 ] || stop "prompt-quoted.sh: PAUSE FILE... needed"
pause=$1
shift
# PAUSE prints its prompt, takes the key from the pipe, and ends the line.
prompt=$(printf x | "$pause") || stop "$pause exited $?"
[ -n "$prompt" ] || stop "$pause printed no prompt"
said=${prompt% }
for doc in "$@"; do
    name=$(basename "$doc")
    [ -r "$doc" ] || { fail "$name: no such file"; continue; }
    # A line quotes it right where the prompt stands in it and goes on,
    # past the one space, with no more of the sentence's letters or dots.
    wrong=$(awk -v p="$said" 'tolower($0) ~ /press.*continue/ {
        n++; i = index($0, p)
        if (!i || substr($0, i + length(p), 2) ~ /^ ?[.[:alnum:]]/) print FILENAME ":" FNR ": " $0 }
        END { if (!n) print FILENAME ": no quotation of the prompt" }' "$doc" | sed "s|^$doc|$name|")
    if [ -z "$wrong" ]; then
        ok "$name: each quotation of PAUSE's prompt is \"$prompt\", as PAUSE prints it"
    else
        fail "$name: quotes PAUSE's prompt otherwise than \"$prompt\":" "$wrong"
    fi
done
finish
