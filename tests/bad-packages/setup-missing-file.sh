# shellcheck shell=sh
# shellcheck disable=SC2154 # tests, work, good, bad and version are bad-packages.sh's
# An installer made, as scripts/package makes it, from the zip's files but
# the last guide: the release toolchain's makensis on packaging/echo5.nsi,
# with the helper the good installer holds.
expect 'win64-setup\.exe holds other entries.*; missing: docs/testing\.md; not expected: none$'
take win64
t=$("$tests/../scripts/toolchain" --dir)
s=$work/setup
mkdir -p "$s"
unzip -q "$good/echo5-$version-win64.zip" -d "$s"
rm "$s/echo5-$version-win64/docs/testing.md"
"$(command -v 7zz || command -v 7z)" e -y -o"$s" "$good/echo5-$version-win64-setup.exe" '$PLUGINSDIR/path-entry.exe' >/dev/null
(cd "$s/echo5-$version-win64" && find . -type f -printf '%P\n' | LC_ALL=C sort) | awk -v t="$s/echo5-$version-win64" '
    BEGIN { print "!macro echo5_files" }
    { d = $0; if (!sub(/\/[^\/]*$/, "", d)) d = ""; gsub(/\//, "\\", d)
      print "SetOutPath \"$INSTDIR" (d == "" ? "" : "\\" d) "\""; print "File \"" t "/" $0 "\"" }
    END { print "!macroend"; print "!macro echo5_delete"; print "!macroend" }' >"$s/files.nsh"
"$t/bin/makensis" -V1 -DVERSION="$version" -DMACHINE=win64 -DFILES="$s/files.nsh" \
    -DPUBLISHER=someone -DCOPYRIGHT=someone -DHELPER="$s/path-entry.exe" \
    -DOUTFILE="$bad/echo5-$version-win64-setup.exe" "$tests/../packaging/echo5.nsi" >/dev/null
