#!/bin/sh
# buildflags.sh: packaging/buildflags is what Debian 11's dpkg-buildflags
# says for each Debian machine of cmake/machines, but for the build-path
# map, which the build makes itself. Asked in a fresh copy of
# tests/roots.sh's Debian 11 root with dpkg-dev in it, by root or any user.
set -eu
exec </dev/null
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/lib.sh"
. "$src/tests/roots.sh"
root_make "$flags_root"
root=$work/flags
root_unpack "$flags_root" "$root"
want=$(grep -v '^#' "$src/packaging/buildflags")
for m in $("$src/scripts/machine"); do
    arch=$("$src/scripts/machine" "$m" debian)
    [ -n "$arch" ] || continue
    got=$(in_root 60 "$root" sh -c 'cd /tmp && for v in CPPFLAGS CXXFLAGS LDFLAGS; do
            echo "$v=\"$(dpkg-architecture -a"$0" -c dpkg-buildflags --get $v 2>/dev/null)\""
        done' "$arch" | sed 's/ *-f[a-z-]*prefix-map=[^ "]*//g')
    if [ "$got" = "$want" ]; then
        ok "packaging/buildflags: Debian 11's dpkg-buildflags for $arch"
    else
        fail "packaging/buildflags differs from Debian 11's dpkg-buildflags for $arch:" "$got"
    fi
done
root_done "$flags_root" "$root"
finish
