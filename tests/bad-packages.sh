#!/bin/sh
# bad-packages.sh FAULT: scripts/check-packages must reject a copy of the
# release packages holding FAULT, with a FAIL line matching the pattern
# that tests/bad-packages/FAULT.sh gives, beside the few lines that make
# the fault with the functions below. The copy is made from the packages of
# $ECHO5_PACKAGES (a folder that scripts/package made, with its manifest
# beside it as packages.manifest), with one thing broken as a careless
# build or hand would break it, and only the machines the fault concerns
# are checked, so a row takes seconds.
# Without $ECHO5_PACKAGES the row is skipped (status 77): the packages are
# made after the tests that build them have run (docs/testing.md).
set -eu
fault=$1
tests=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/facts.sh
. "$tests/facts.sh"
[ -f "$tests/bad-packages/$fault.sh" ] || { echo "FAIL bad-packages.sh: no fault $fault" >&2; exit 2; }
if [ -z "${ECHO5_PACKAGES:-}" ]; then
    echo "no ECHO5_PACKAGES: run scripts/package, then ECHO5_PACKAGES=build/packages ctest -L packages"
    exit 77
fi
good=$(cd "$ECHO5_PACKAGES" 2>/dev/null && pwd) || { echo "FAIL no folder $ECHO5_PACKAGES (ECHO5_PACKAGES)" >&2; exit 1; }
manifest=$(dirname "$good")/packages.manifest
[ -f "$manifest" ] || { echo "FAIL no packages.manifest beside $good" >&2; exit 1; }
# In the test command's own folder where it names one (tests/lib.sh's
# scratch), which goes with the run even when this is killed.
work=$(TMPDIR=${ECHO5_SCRATCH:-${TMPDIR:-}} mktemp -d)
trap 'rm -rf "$work"' EXIT
bad=$work/packages
mkdir "$bad"
# The copy's manifest names the good build folders whole, as it is elsewhere.
top=$(dirname "$good")/..
awk -v top="$(cd "$top" && pwd)" '{ print $1, $2, $3, ($4 ~ /^\//) ? $4 : top "/" $4 }' "$manifest" \
    >"$work/manifest"
# take MACHINE...: those machines' packages and the source, as they are.
take() {
    for m in "$@" source; do
        awk -v m="$m" '$1 == m { print $3 }' "$work/manifest" | while read -r f; do
            cp "$good/$f" "$bad/"
        done
    done
    awk -v ms=" $* source " 'index(ms, " " $1 " ")' "$work/manifest" >"$work/m" && mv "$work/m" "$work/manifest"
    machines=
    for m in "$@"; do machines="$machines --machine $m"; done
}
# file MACHINE KIND: that package's file name.
file() { awk -v m="$1" -v k="$2" '$1 == m && $2 == k { print $3 }' "$work/manifest"; }

# deb_edit MACHINE COMMAND: the machine's Debian package unpacked to $deb,
# COMMAND run there, and the package made again from it, with its
# checksums made anew, so only what COMMAND changed is wrong.
deb_edit() {
    deb=$work/deb
    name=$(file "$1" deb)
    dpkg-deb -R "$bad/$name" "$deb"
    (cd "$deb" && eval "$2")
    (cd "$deb" && find usr -type f -exec md5sum {} + | LC_ALL=C sort -k 2 >DEBIAN/md5sums)
    dpkg-deb --root-owner-group -Zxz -b "$deb" "$bad/$name" >/dev/null
    rm -rf "$deb"
}
# archive_edit MACHINE KIND COMMAND: the same for the machine's tarball
# (KIND portable or source) or zip (windows), in the one folder it holds;
# the zip, as scripts/package makes it, with no entries for its folders.
archive_edit() {
    name=$(file "$1" "$2")
    rm -rf "$work/a"
    mkdir "$work/a"
    case $name in
    *.zip) unzip -q "$bad/$name" -d "$work/a" ;;
    *) tar -xzf "$bad/$name" -C "$work/a" ;;
    esac
    (cd "$work/a"/* && eval "$3")
    rm "$bad/$name"
    case $name in
    *.zip) (cd "$work/a" && zip -qrD "$bad/$name" .) ;;
    *) tar -czf "$bad/$name" -C "$work/a" . ;;
    esac
}
# rpm_edit MACHINE ARCH COMMAND [TAG]: the machine's RPM package unpacked to
# $rpm, COMMAND run there, and a package made again of what is left, by
# this system's rpmbuild, with the same name and version, for ARCH,
# listing what the package listed and the tree still holds, so only what
# COMMAND changed, or the header line TAG added, is wrong.
rpm_edit() {
    rpm=$work/rpm
    name=$(file "$1" rpm)
    rm -rf "$rpm" "$work/rpmbuild"
    mkdir -p "$rpm" "$work/rpmbuild"
    (cd "$rpm" && rpm2cpio "$bad/$name" | cpio -idm --quiet && eval "$3")
    {
        printf '%s\n' "Name: echo5" "Version: $(rpm --dbpath "$work/rpmbuild" -qp --qf '%{VERSION}' "$bad/$name")" "Release: 1" \
            "Summary: a bad copy" "License: MIT" "AutoReqProv: no" "${4:-}" "%description" "a bad copy" \
            "%install" "cp -a $rpm/. %{buildroot}/" "%files"
        rpm --dbpath "$work/rpmbuild" -qpl "$bad/$name" | while read -r f; do
            if [ -d "$rpm$f" ]; then echo "%dir $f"; elif [ -e "$rpm$f" ]; then echo "$f"; fi
        done
    } >"$work/bad.rpmbuild"
    HOME=$work rpmbuild --quiet --target "$2-linux" --define "_topdir $work/rpmbuild" \
        --define "__os_install_post %{nil}" --define "__spec_install_post %{nil}" \
        --define "debug_package %{nil}" --define "_build_id_links none" -bb "$work/bad.rpmbuild" >/dev/null
    cp "$work/rpmbuild/RPMS/$2"/*.rpm "$bad/$name"
}
# arch_edit MACHINE COMMAND: the machine's Arch Linux package unpacked to
# $work/arch, COMMAND run there, and packed again, its own files with the
# rest, as makepkg packs it, so only what COMMAND changed is wrong.
arch_edit() {
    a=$work/arch
    name=$(file "$1" arch)
    rm -rf "$a"
    mkdir "$a"
    bsdtar -xpf "$bad/$name" -C "$a"
    (cd "$a" && eval "$2")
    (cd "$a" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort |
        bsdtar --uid 0 --gid 0 -cnf - -T - | zstd -q -c -19 >"$bad/$name")
    rm -rf "$a"
}
# programs_of MACHINE KIND: that package's programs (echo5 and PAUSE, or
# echo5.exe), unpacked to $work/from.
programs_of() {
    name=$(awk -v m="$1" -v k="$2" '$1 == m && $2 == k { print $3 }' "$manifest")
    rm -rf "$work/from" "$work/from.x"
    mkdir "$work/from" "$work/from.x"
    case $name in
    *.deb) dpkg-deb -x "$good/$name" "$work/from.x" ;;
    *.zip) unzip -q "$good/$name" -d "$work/from.x" ;;
    *) tar -xzf "$good/$name" -C "$work/from.x" ;;
    esac
    find "$work/from.x" -type f \( -name echo5 -o -name PAUSE -o -name echo5.exe \) -exec cp {} "$work/from/" \;
}
# unlist MACHINE KIND: that package gone, from the folder and the manifest.
unlist() {
    rm "$bad/$(file "$1" "$2")"
    awk -v m="$1" -v k="$2" '!($1 == m && $2 == k)' "$work/manifest" >"$work/m" && mv "$work/m" "$work/manifest"
}
# misname MACHINE KIND NAME: that package under another name, in the folder
# and the manifest.
misname() {
    mv "$bad/$(file "$1" "$2")" "$bad/$3"
    awk -v m="$1" -v k="$2" -v n="$3" '$1 == m && $2 == k { $3 = n } 1' "$work/manifest" >"$work/m" &&
        mv "$work/m" "$work/manifest"
}
# beside COMMAND: COMMAND run in the copy's folder of packages.
beside() { (cd "$bad" && eval "$1"); }
# misprompt: PAUSE's prompt, as tests/facts.sh has it, changed in its bytes
# (its first letter in lower case), in the PAUSE of the package unpacked
# here, as a wrong build would print it.
misprompt() {
    for p in usr/bin/PAUSE bin/PAUSE; do
        [ ! -f "$p" ] || PROMPT=$prompt perl -pi -e 's/\Q$ENV{PROMPT}\E/\l$&/g' "$p"
    done
}
# expect PATTERN: the FAIL line check-packages must say, an extended
# regular expression.
expect() { pattern=$1; }

pattern=
# shellcheck source=/dev/null # one file a fault
. "$tests/bad-packages/$fault.sh"
[ -n "$pattern" ] || { echo "FAIL bad-packages.sh: $fault.sh expects nothing" >&2; exit 2; }
cp "$work/manifest" "$work/packages.manifest"
status=0
# shellcheck disable=SC2086 # one word an option
sh "$tests/rejects.sh" "$pattern" sh "$tests/../scripts/check-packages" $machines \
    "$bad" "$work/packages.manifest" || status=$?
exit "$status"
