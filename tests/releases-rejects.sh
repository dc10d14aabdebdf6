#!/bin/sh
# releases-rejects.sh [PACKAGES_DIR]: tests/releases.sh handed Debian
# packages it must reject, each made from the good one of PACKAGES_DIR (by
# default build/packages) by a small function of its own, and tried, in a
# run of releases.sh of its own, on the one release named beside it, where
# releases.sh must say a FAIL line that matches the pattern beside it.
set -eu
exec </dev/null
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/lib.sh"
packages=${1:-$src/build/packages}
work=$(scratch -d)
at_exit 'rm -rf "$work"'

# rejected FAULT RELEASE-ARCH PATTERN: the machine's package unpacked,
# changed by the function FAULT, packed again and handed to releases.sh on
# that release alone.
rejected() {
    fault=$1 release=${2%-*} arch=${2#*-}
    deb=$(ls "$packages"/echo5_*_"$arch".deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || { fail "no $arch package to make the bad ones from"; return; }
    d=$work/$fault
    mkdir -p "$d/packages"
    dpkg-deb -R "$deb" "$d/deb"
    "$fault" "$d/deb"
    dpkg-deb --root-owner-group -b "$d/deb" "$d/packages/$(basename "$deb")" >/dev/null
    name=$(echo "$fault" | tr _ -)
    if sh "$src/tests/rejects.sh" "$3" sh "$src/tests/releases.sh" --release "$2" "$d/packages" \
        >"$d/log" 2>&1; then
        ok "$release $arch: a package with $name is rejected: $(sed -n 's/^ok   rejected, //p' "$d/log")"
    else
        fail "$release $arch: a package with $name is not rejected as it must be:" \
            "$(grep -e '^FAIL' -e 'passed,' "$d/log")"
    fi
}

# Each function below is handed the unpacked package's folder.

# A postinst leaves a file that no removal takes away.
leftover() {
    printf '#!/bin/sh\nset -e\nmkdir -p /var/lib/echo5\necho 1 >/var/lib/echo5/state\n' >"$1/DEBIAN/postinst"
    chmod 755 "$1/DEBIAN/postinst"
}
rejected leftover bookworm-amd64 'remove -y echo5 leaves the root changed'

# Depends asks for more than Ubuntu 20.04, which the riscv64 package is
# said to install on, has.
high_depends() {
    sed -i 's/^Depends: .*/Depends: libc6 (>= 2.36)/' "$1/DEBIAN/control"
}
rejected high_depends focal-riscv64 'Depends: libc6 \(>= 2.36\), but its libc6 is 2.31'
finish
