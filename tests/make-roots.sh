#!/bin/sh
# make-roots.sh: every root of tests/roots.sh that the release checks use,
# made now if it is not in the cache: each release of tests/releases.list
# that a package is installed in, the Debian 13 packaging root and the
# Debian 11 build-flags root. scripts/test runs it before the release
# checks, so that no check waits on the mirror; by root or any user, each
# into its own cache.
set -eu
exec </dev/null
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/lib.sh"
. "$src/tests/roots.sh"
# shellcheck disable=SC2046 # a word a root
root_make $(awk '!/^#/ && $5 == "root" { print $1 "-" $4 }' "$src/tests/releases.list") \
    "$packaging_root" "$flags_root"
ok "every root is in $roots"
finish
