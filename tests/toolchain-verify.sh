#!/bin/sh
# toolchain-verify.sh: scripts/toolchain unpacks a package only once its
# bytes are those the lock's SHA-256 names. Each case hands this tree's
# scripts/toolchain a lock of one small package of its own, a cache of its
# own (XDG_CACHE_HOME) holding that package as cached, and an apt-get that
# hands out given bytes as the mirror would, so nothing is downloaded and
# the real toolchain and its cache are never touched. The package is packed
# uncompressed, so one byte changed in it still unpacks: only the checksum
# can tell it apart.
. "$(dirname "$0")/lib.sh"
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
at_exit 'rm -rf "$work"'
unset ECHO5_TOOLCHAIN

# A tree with this toolchain script, the one package and no machine, whose
# mirror is one that nothing reaches.
tree=$work/tree
mkdir -p "$tree/scripts" "$tree/cmake" "$work/bin" "$work/pkg/DEBIAN" "$work/pkg/usr/share/echo5-probe"
cp "$src/scripts/toolchain" "$src/scripts/machine" "$tree/scripts/"
printf '#!/bin/sh\necho http://mirror.invalid/debian\n' >"$tree/scripts/mirror"
chmod 755 "$tree/scripts/mirror"
printf '# no machine\n' >"$tree/cmake/machines"
printf 'Package: echo5-probe\nVersion: 1.0\nArchitecture: all\nMaintainer: echo5 <echo5@example.org>\nDescription: probe\n' \
    >"$work/pkg/DEBIAN/control"
echo "payload-A" >"$work/pkg/usr/share/echo5-probe/word"
dpkg-deb --root-owner-group -Znone -b "$work/pkg" "$work/good.deb" >/dev/null || stop "cannot pack the probe package"
perl -pe 's/payload-A/payload-B/' "$work/good.deb" >"$work/bad.deb"
[ "$(cmp -l "$work/good.deb" "$work/bad.deb" | wc -l)" = 1 ] || stop "the changed copy differs by other than one byte"
printf '#source MIRROR bullseye main\necho5-probe 1.0 all %s\n' "$(sha256sum <"$work/good.deb" | cut -c1-64)" \
    >"$tree/cmake/toolchain.lock"
deb=echo5-probe_1.0_all.deb

# apt-get: "update" passes; "download" writes the bytes the case serves.
# dpkg-deb: the real one, each call written down.
real_dpkg_deb=$(command -v dpkg-deb) || stop "no dpkg-deb"
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
echo "$*" >>"$PROBE_LOG/apt-get"
case " $* " in
*" download "*) cp "$PROBE_SERVED" echo5-probe_1.0_all.deb ;;
esac
EOF
printf '#!/bin/sh\necho "$*" >>"$PROBE_LOG/dpkg-deb"\nexec "%s" "$@"\n' "$real_dpkg_deb" >"$work/bin/dpkg-deb"
chmod 755 "$work/bin/apt-get" "$work/bin/dpkg-deb"

# CASE|CACHED|SERVED|OUTCOME: the bytes in the cache, those the mirror
# hands out, and what must come of it: the right package unpacked with no
# download, or after one, or nothing unpacked at all.
for case in "the package as the lock names it|good|bad|unpacked" \
    "a cached package changed by one byte, and the mirror hands out the same|bad|bad|refused" \
    "a cached package changed by one byte, and the mirror the right one|bad|good|downloaded"; do
    what=${case%%|*}
    rest=${case#*|}
    cached=${rest%%|*}
    rest=${rest#*|}
    served=${rest%%|*}
    outcome=${rest#*|}
    n=$((${n:-0} + 1))
    cache=$work/cache$n
    log=$work/log$n
    mkdir -p "$cache/echo5/debs" "$log"
    cp "$work/$cached.deb" "$cache/echo5/debs/$deb"
    root=$(XDG_CACHE_HOME=$cache "$tree/scripts/toolchain" --dir)
    status=0
    PATH=$work/bin:$PATH XDG_CACHE_HOME=$cache PROBE_LOG=$log PROBE_SERVED=$work/$served.deb \
        "$tree/scripts/toolchain" >"$log/out" 2>&1 || status=$?
    word=$(cat "$root/usr/share/echo5-probe/word" 2>/dev/null) || word=
    case $outcome in
    refused)
        if [ "$status" = 0 ] || ! grep -q "echo5-probe 1.0: not the package the lock names (SHA-256 differs)" "$log/out"; then
            fail "$what: not refused (status $status)" "$(cat "$log/out")"
        elif [ -s "$log/dpkg-deb" ] || [ -e "$root" ] || [ -e "$root.new" ]; then
            fail "$what: refused, but unpacked first" "dpkg-deb $(cat "$log/dpkg-deb" 2>/dev/null)" "word: $word"
        elif [ ! -s "$log/apt-get" ]; then
            fail "$what: refused without fetching it anew"
        else
            ok "$what: fetched anew, refused, nothing unpacked"
        fi
        ;;
    *)
        how="unpacked from the cache"
        [ "$outcome" = unpacked ] || how="fetched anew and unpacked"
        if [ "$status" != 0 ] || [ "$word" != payload-A ]; then
            fail "$what: not the lock's package unpacked (status $status, word \"$word\")" "$(cat "$log/out")"
        elif [ "$(head -n 1 "$root/.lock-sha256")" != "$(sha256sum <"$tree/cmake/toolchain.lock" | cut -c1-64)" ]; then
            fail "$what: unpacked, but the stamp is not the lock's checksum"
        elif [ "$outcome" = unpacked ] && [ -s "$log/apt-get" ]; then
            fail "$what: downloaded though the cache held it" "$(cat "$log/apt-get")"
        elif [ "$outcome" = downloaded ] && ! grep -q ' download echo5-probe:all=1.0$' "$log/apt-get" 2>/dev/null; then
            fail "$what: unpacked with no download" "$(cat "$log/apt-get" 2>/dev/null)"
        elif [ -e "$cache/echo5/debs/$deb" ]; then
            fail "$what: the download kept once the toolchain is made"
        else
            ok "$what: $how, the download then deleted"
        fi
        ;;
    esac
done
finish
