#!/bin/sh
# toolchain-verify.sh: scripts/toolchain unpacks a package only once its
# bytes are those the lock's SHA-256 names, and of what it unpacked strips
# the tools alone and leaves out LTO's. Each case hands this tree's
# scripts/toolchain a lock of one small package of its own, a cache of its
# own (XDG_CACHE_HOME) holding that package as cached, and an apt-get that
# hands out given bytes as the mirror would, so nothing is downloaded and
# the real toolchain and its cache are never touched. The package is packed
# uncompressed, so one byte changed in it still unpacks: only the checksum
# can tell it apart.
. "$(dirname "$0")/lib.sh"
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(scratch -d)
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
# PATH|HEADER|WHAT BECOMES OF IT: files that begin as an ELF file of that
# class, type (1 an object, 2 a program, 3 a shared object or a program
# that is one) and machine (62 x86-64, 3 i386) does, or as a Windows DLL.
layout="usr/lib/gcc-cross/i686-linux-gnu/10/cc1plus|64 2 62|stripped
usr/lib/gcc/x86_64-linux-gnu/10/collect2|64 3 62|stripped
usr/bin/i686-linux-gnu-ld.bfd|64 3 62|stripped
usr/i686-linux-gnu/bin/as|64 3 62|stripped
usr/lib/gcc/x86_64-linux-gnu/10/liblto_plugin.so.0.0.0|64 3 62|stripped
usr/lib/gcc/x86_64-w64-mingw32/10-win32/plugin/libcc1plugin.so|64 3 62|stripped
usr/lib/gcc/x86_64-linux-gnu/10/crtbegin.o|64 1 62|kept
usr/lib/gcc/x86_64-linux-gnu/10/libcc1.so.0.0.0|64 3 62|kept
lib/x86_64-linux-gnu/libc.so.6|64 3 62|kept
usr/lib/gcc-cross/i686-linux-gnu/10/crtbegin.o|32 1 3|kept
usr/lib/gcc-cross/i686-linux-gnu/10/libasan.so.6.0.0|32 3 3|kept
usr/lib/gcc/x86_64-w64-mingw32/10-win32/libstdc++-6.dll|MZ|kept
usr/lib/gcc-cross/i686-linux-gnu/10/lto1|64 2 62|left out
usr/bin/i686-linux-gnu-lto-dump-10|64 2 62|left out"
echo "$layout" | while IFS='|' read -r path header _; do
    mkdir -p "$work/pkg/${path%/*}"
    # shellcheck disable=SC2086 # the header's words
    set -- $header
    if [ "$1" = MZ ]; then
        printf 'MZ\220\0' >"$work/pkg/$path"
    else
        printf "\177ELF\\$(($1 / 32))\001\001\0\0\0\0\0\0\0\0\0\\$(printf %o "$2")\0\\$(printf %o "$3")\0" >"$work/pkg/$path"
    fi
    printf 'and the rest of %s\n' "$path" >>"$work/pkg/$path"
done
# The strip of this root's binutils writes down what it is given.
mkdir -p "$work/pkg/usr/bin"
printf '#!/bin/sh\nfor f; do case $f in -*) ;; *) echo "$f" >>"$PROBE_LOG/strip" ;; esac; done\n' \
    >"$work/pkg/usr/bin/x86_64-linux-gnu-strip"
chmod 755 "$work/pkg/usr/bin/x86_64-linux-gnu-strip"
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
    [ "$outcome" != unpacked ] || { first_root=$root first_log=$log; }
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

# What the first case unpacked: each tool stripped, each library, start
# file and DLL as the package holds it and never handed to strip, and
# LTO's programs gone.
[ -n "${first_root:-}" ] && [ -d "$first_root" ] || stop "the first case made no toolchain"
sed "s|^$first_root.new/||; s|^\./||" "$first_log/strip" 2>/dev/null | LC_ALL=C sort >"$work/stripped"
echo "$layout" | awk -F'|' '$3 == "stripped" { print $1 }' | LC_ALL=C sort >"$work/expected"
if cmp -s "$work/stripped" "$work/expected"; then
    ok "the tools handed to strip: $(wc -l <"$work/expected") programs and plugins of the toolchain's host"
else
    fail "not the tools handed to strip" "$(diff "$work/expected" "$work/stripped")"
fi
wrong=0
while IFS='|' read -r path _ becomes; do
    case $becomes in
    kept) cmp -s "$work/pkg/$path" "$first_root/$path" || { fail "$path: not as the package holds it"; wrong=$((wrong + 1)); } ;;
    "left out") [ ! -e "$first_root/$path" ] || { fail "$path: not left out"; wrong=$((wrong + 1)); } ;;
    esac
done <<END
$layout
END
[ "$wrong" != 0 ] || ok "the libraries, start files and DLLs as the package holds them, LTO's programs left out"
finish
