#!/bin/sh
# bad-packages.sh FAULT PATTERN: scripts/check-packages must reject a copy
# of the release packages holding FAULT, with a FAIL line matching PATTERN.
# The copy is made from the packages of $ECHO5_PACKAGES (a folder that
# scripts/package made, with its manifest beside it as packages.manifest),
# with one thing broken as a careless build or hand would break it, and only
# the machines the fault concerns are checked, so a row takes seconds.
# Without $ECHO5_PACKAGES the row is skipped (status 77): the packages are
# made after the tests that build them have run (docs/testing.md).
set -eu
fault=$1
pattern=$2
tests=$(cd "$(dirname "$0")" && pwd)
if [ -z "${ECHO5_PACKAGES:-}" ]; then
    echo "no ECHO5_PACKAGES: run scripts/package, then ECHO5_PACKAGES=build/packages ctest -L packages"
    exit 77
fi
good=$(cd "$ECHO5_PACKAGES" 2>/dev/null && pwd) || { echo "FAIL no folder $ECHO5_PACKAGES (ECHO5_PACKAGES)" >&2; exit 1; }
manifest=$(dirname "$good")/packages.manifest
[ -f "$manifest" ] || { echo "FAIL no packages.manifest beside $good" >&2; exit 1; }
work=$(mktemp -d)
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
# (KIND portable) or zip (windows), in the one folder it holds.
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
    *.zip) (cd "$work/a" && zip -qr "$bad/$name" .) ;;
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
# programs_of MACHINE KIND: that package's echo5 and PAUSE, unpacked to
# $work/from.
programs_of() {
    rm -rf "$work/from"
    mkdir "$work/from"
    case $2 in
    deb) dpkg-deb -x "$good/$(awk -v m="$1" '$1 == m && $2 == "deb" { print $3 }' "$manifest")" "$work/from.d"
        cp "$work/from.d/usr/bin/echo5" "$work/from.d/usr/bin/PAUSE" "$work/from/" ;;
    portable) mkdir "$work/from.t"
        tar -xzf "$good/$(awk -v m="$1" '$1 == m && $2 == "portable" { print $3 }' "$manifest")" -C "$work/from.t"
        cp "$work/from.t"/*/bin/echo5 "$work/from.t"/*/bin/PAUSE "$work/from/" ;;
    esac
}
# PAUSE's prompt, changed in its bytes, as a wrong build would print it.
misprompt='for p in usr/bin/PAUSE bin/PAUSE; do [ ! -f "$p" ] || perl -pi -e "s/Press any key/Press any kez/" "$p"; done'

x86=linux-x86_64
case $fault in
manifest-lacks-a-package)
    take $x86
    rm "$bad/$(file $x86 deb)"
    grep -v " deb " "$work/manifest" >"$work/m" && mv "$work/m" "$work/manifest" ;;
stray-file)
    take $x86
    : >"$bad/echo5-notes.txt" ;;
deb-named-for-another-machine)
    take $x86
    mv "$bad/$(file $x86 deb)" "$bad/echo5_0_i386.deb"
    sed -i 's/ [^ ]*_amd64\.deb / echo5_0_i386.deb /' "$work/manifest" ;;
deb-other-architecture)
    take $x86
    deb_edit $x86 'sed -i "s/^Architecture: .*/Architecture: i386/" DEBIAN/control' ;;
deb-lintian-error)
    take $x86
    deb_edit $x86 'mkdir -p usr/local/share && echo x >usr/local/share/echo5' ;;
deb-missing-file)
    take $x86
    deb_edit $x86 'rm usr/share/man/man1/PAUSE.1.gz' ;;
deb-low-depends)
    take $x86
    deb_edit $x86 'sed -i "s/^Depends: .*/Depends: libc6 (>= 2.2)/" DEBIAN/control' ;;
deb-other-machine-programs)
    take $x86
    programs_of linux-i686 deb
    deb_edit $x86 'cp "$work/from/echo5" "$work/from/PAUSE" usr/bin/' ;;
deb-static-programs)
    take $x86
    programs_of $x86 portable
    deb_edit $x86 'cp "$work/from/echo5" "$work/from/PAUSE" usr/bin/' ;;
deb-wrong-output)
    take $x86
    deb_edit $x86 "$misprompt" ;;
tarball-missing-file)
    take $x86
    archive_edit $x86 portable 'rm share/doc/echo5/LICENSE' ;;
tarball-bad-manual-page)
    take $x86
    archive_edit $x86 portable 'printf ".NOSUCHMACRO\n" >>share/man/man1/PAUSE.1' ;;
tarball-dynamic-programs)
    take $x86
    programs_of $x86 deb
    archive_edit $x86 portable 'cp "$work/from/echo5" "$work/from/PAUSE" bin/' ;;
tarball-other-machine-programs)
    take $x86
    programs_of linux-aarch64 portable
    archive_edit $x86 portable 'cp "$work/from/echo5" "$work/from/PAUSE" bin/' ;;
tarball-wrong-output)
    take $x86
    archive_edit $x86 portable "$misprompt" ;;
rpm-missing-file)
    take $x86
    rpm_edit $x86 x86_64 'rm usr/share/licenses/echo5/LICENSE' ;;
rpm-other-arch)
    take $x86
    rpm_edit $x86 i686 : ;;
rpm-requires-a-library)
    take $x86
    rpm_edit $x86 x86_64 : 'Requires: libc.so.6()(64bit)' ;;
rpm-dynamic-programs)
    take $x86
    programs_of $x86 deb
    rpm_edit $x86 x86_64 'cp "$work/from/echo5" "$work/from/PAUSE" usr/bin/' ;;
zip-stray-file)
    take win32
    archive_edit win32 windows ': >notes.txt' ;;
zip-lf-text)
    take win32
    archive_edit win32 windows 'tr -d "\r" <README.txt >r && mv r README.txt' ;;
zip-dead-link)
    take win32
    archive_edit win32 windows 'sed -i "s|](\.\./README\.txt|](../README.md|" docs/*.md' ;;
zip-other-exe-format)
    take win32
    unzip -q -o "$good/$(awk '$1 == "win64" { print $3 }' "$manifest")" -d "$work/w64"
    archive_edit win32 windows 'cp "$work"/w64/*/echo5.exe echo5.exe' ;;
source-lacks-a-file)
    take $x86
    name=$(file source source)
    mkdir "$work/s"
    tar -xzf "$bad/$name" -C "$work/s"
    rm "$work/s"/*/README.md
    tar -czf "$bad/$name" -C "$work/s" . ;;
*)
    echo "FAIL bad-packages.sh: no fault $fault" >&2
    exit 2 ;;
esac
cp "$work/manifest" "$work/packages.manifest"
status=0
# shellcheck disable=SC2086 # one word an option
sh "$tests/rejects.sh" "$pattern" sh "$tests/../scripts/check-packages" $machines \
    "$bad" "$work/packages.manifest" || status=$?
exit "$status"
