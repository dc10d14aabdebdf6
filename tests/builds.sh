#!/bin/sh
# builds.sh --case NAME: this tree built one of the ways users build it, on
# a copy of it: without one optional tool at a time (and without all of
# them), where the plain build must still make both programs and the
# strict ci preset must refuse; without Ninja through scripts/run; in the
# source folder; with a multi-config generator and a Wine given by path;
# with PAUSE left out; with a distribution's flags in the environment;
# under a 32-bit personality; after a change to the toolchain lock.
# builds.sh --cases: the cases, a line each: its name, then "build" for
# one that compiles (4 compilers wide) or "configure" for one that only
# configures. Each case is a CTest row of its own (tests/steps.cmake), so
# that CTest, which knows what every row takes, runs them side by side.
# A tool is hidden in a private mount namespace, by a bind mount of an empty,
# non-executable file or folder over it, so nothing on the system changes.
set -u
cases="lock-change-seen build lock_changed
linux32-personality configure linux32_personality
flags-from-environment build flags_from_environment
flags-cannot-unharden build flags_cannot_unharden
plain-without-gtest build plain_without gtest GoogleTest
plain-without-wine build plain_without wine Wine
plain-without-valgrind build plain_without valgrind valgrind
plain-without-mingw build plain_without mingw i686-w64-mingw32-g++
plain-without-qemu build plain_without qemu qemu-aarch64
plain-without-any build plain_without \"gtest wine valgrind mingw qemu\" GoogleTest
strict-without-gtest configure strict_without gtest GoogleTest
strict-without-wine configure strict_without wine Wine
strict-without-valgrind configure strict_without valgrind valgrind
strict-without-mingw configure strict_without mingw i686-w64-mingw32-g++
strict-without-qemu configure strict_without qemu qemu-aarch64
run-without-ninja build without_ninja_run
in-source-refused configure in_source
multi-config-and-wine-by-path build multi_config
tests-without-pause build no_pause"
if [ "${1:-}" = --cases ]; then
    printf '%s\n' "$cases" | cut -d ' ' -f 1,2
    exit 0
fi
. "$(dirname "$0")/lib.sh"
[ "${1:-}" = --case ] && [ $# = 2 ] || stop "builds.sh --case NAME: one case (ctest -L native -R '^builds:' runs them all)"
line=$(printf '%s\n' "$cases" | awk -v n="$2" '$1 == n')
[ -n "$line" ] || stop "builds.sh: no case \"$2\""
# shellcheck source=tests/facts.sh
. "$(dirname "$0")/facts.sh"
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(scratch -d)
at_exit 'rm -rf "$work"'
mkdir "$work/tree" "$work/empty"
: >"$work/none"
(cd "$src" && git ls-files -z | xargs -0 tar -cf -) | tar -xf - -C "$work/tree"
tree=$work/tree

programs() {
    for p in "$@"; do command -v "$p"; done
}

paths_of() {
    case $1 in
    gtest) ls -d /usr/include/gtest /usr/lib/*/cmake/GTest /usr/lib/cmake/GTest 2>/dev/null ;;
    wine) programs wine wineserver wineboot ;;
    valgrind) programs valgrind ;;
    mingw) echo "$("$src/scripts/toolchain" --dir)/bin/i686-w64-mingw32-g++" ;;
    qemu) programs qemu-aarch64 ;;
    ninja) programs ninja ;;
    esac
}

# Root gets a mount namespace of its own; anyone else, a user namespace
# around it, where they count as root for the bind mounts only.
unshare="unshare -m"
[ "$(id -u)" = 0 ] || unshare="unshare -rm"

# without "TOOLS" COMMAND...: runs COMMAND where the tools look absent.
without() {
    hide=$(for t in $1; do paths_of "$t"; done | tr '\n' ' ')
    shift
    $unshare sh -c '
        for p in $0; do
            if [ -d "$p" ]; then mount --bind "'"$work/empty"'" "$p"
            else mount --bind "'"$work/none"'" "$p"; fi || exit 99
        done
        exec "$@"' "$hide" "$@"
}

# row NAME COMMAND...: the case; its output, its set-up's too, goes to a
# log of its own, whose end a failed case shows.
row() {
    name=$1
    shift
    (cd "$work" && "$@") >"$work/$name.log" 2>&1
}

# As wide as CTest counts a case that compiles (tests/steps.cmake).
export CMAKE_BUILD_PARALLEL_LEVEL=4

# The plain build for one Windows machine and one emulated Linux one: what
# holds for them holds for the rest, and building all for every row would
# take several times as long.
plain_without() {
    b=$work/plain-$1
    without "$1" cmake -S "$tree" -B "$b" "-DECHO5_TARGETS=win32;linux-aarch64" >"$b.configure" 2>&1 ||
        { cat "$b.configure"; return 1; }
    cat "$b.configure"
    grep -q "^-- echo5: no $2, so no " "$b.configure" || { echo "no line naming $2"; return 1; }
    without "$1" cmake --build "$b" -j 4 || return 1
    [ -x "$b/bin/echo5" ] && [ -x "$b/bin/PAUSE" ]
}

strict_without() {
    b=$work/strict-$1
    if without "$1" cmake --preset ci -S "$tree" -B "$b" >"$b.out" 2>&1; then
        echo "the ci preset configured without $1"
        return 1
    fi
    cat "$b.out"
    grep -q "echo5: $2 not found" "$b.out"
}

without_ninja_run() {
    out=$(printf 'h e l l o' | without ninja "$tree/scripts/run") || return 1
    [ "$out" = "hello
$prompt" ] || { echo "got: $out"; return 1; }
}

in_source() {
    cp -r "$tree" "$work/insrc"
    cd "$work/insrc" && ! cmake . >out 2>&1 || { cat out; return 1; }
    cat out
    grep -q "echo5: build in a folder of its own" out && [ ! -e Makefile ] && [ ! -e win32 ] &&
        ! grep -q ECHO5 CMakeCache.txt
}

# The Wine given on the command line must be the one the tests run.
multi_config() {
    printf '#!/bin/sh\ntouch "%s/wine-used"\nexec wine "$@"\n' "$work" >"$work/wine"
    chmod +x "$work/wine"
    b=$work/multi
    cmake -G "Ninja Multi-Config" -S "$tree" -B "$b" -DWINE="$work/wine" \
        "-DECHO5_TARGETS=win64;linux-armv7l" &&
        cmake --build "$b" --config Release &&
        ctest --test-dir "$b" -C Release -j 8 --output-on-failure &&
        [ -e "$work/wine-used" ]
}

no_pause() {
    b=$work/nopause
    cmake -S "$tree" -B "$b" -DECHO5_PAUSE=OFF -DECHO5_TARGETS=none &&
        cmake --build "$b" -j 4 && ctest --test-dir "$b" -j 8 --output-on-failure &&
        [ ! -e "$b/bin/PAUSE" ]
}

# A distribution's flags from the environment reach both programs: a define
# from CPPFLAGS and one from CXXFLAGS on every compile, and bind-now from
# LDFLAGS, which the build itself never forces.
flags_from_environment() {
    b=$work/flags
    CPPFLAGS=-DFROM_CPPFLAGS CXXFLAGS=-DFROM_CXXFLAGS LDFLAGS=-Wl,-z,now \
        cmake -S "$tree" -B "$b" -DECHO5_TARGETS=none -DBUILD_TESTING=OFF &&
        cmake --build "$b" -j 4 --verbose >"$b.log" || { cat "$b.log"; return 1; }
    for src in main.cpp pause.cpp nul.cpp; do
        grep "$src" "$b.log" | grep -e -DFROM_CPPFLAGS | grep -q -e -DFROM_CXXFLAGS ||
            { echo "$src was compiled without the flags"; return 1; }
    done
    for prog in echo5 PAUSE; do
        readelf -dW "$b/bin/$prog" | grep -q 'FLAGS.*BIND_NOW' || { echo "$prog has no bind-now"; return 1; }
    done
}

# Under a 32-bit personality, as a 32-bit build machine runs on a 64-bit
# kernel, uname says i686; what this machine is comes from its compiler, so
# every machine is still built, the x86-64 programs are still the ones
# memcheck runs, and the i686 ones are not.
linux32_personality() {
    b=$work/linux32
    setarch linux32 cmake -S "$tree" -B "$b" >"$b.log" 2>&1 || { cat "$b.log"; return 1; }
    built=$(ctest --test-dir "$b" -N | sed -n 's/^ *Test *#[0-9]*: \(.*\):BuiltByReleaseGcc$/\1/p' | sort)
    linux=$(for m in $("$tree/scripts/machine"); do
        [ "$("$tree/scripts/machine" "$m" system)" != Linux ] || echo "$m"
    done | sort)
    [ "$built" = "$linux" ] || { echo "release builds for: $built"; return 1; }
    memcheck=$(grep -l DVALGRIND "$b"/tests/CMakeFiles/echo5_tests_*/flags.make | sed 's|.*/echo5_tests_\(.*\)\.dir/.*|\1|')
    [ "$memcheck" = linux-x86_64 ] || { echo "memcheck for: $memcheck"; return 1; }
}

# A configured folder sees a changed toolchain lock: its next build
# configures again and, strict, refuses the toolchain made for the old one.
lock_changed() {
    cp -r "$tree" "$work/locktree"
    b=$work/locktree/build
    cmake --preset ci -S "$work/locktree" -B "$b" -DECHO5_TARGETS=linux-aarch64 >"$b.first" 2>&1 &&
        cmake --build "$b" >>"$b.first" 2>&1 || { echo "the first build, before the change, failed:"; cat "$b.first"; return 1; }
    echo "# changed" >>"$work/locktree/cmake/toolchain.lock"
    if cmake --build "$b" >"$b.log" 2>&1; then
        echo "built again with the toolchain of the old lock"
        return 1
    fi
    cat "$b.log"
    grep -q "echo5: aarch64-linux-gnu-g++ not found" "$b.log"
}

# Flags that would turn the protections off do not. hardened.sh passes
# only with its own count as its last line: its exit status alone would
# pass one that returned before it looked.
flags_cannot_unharden() {
    b=$work/unharden
    CXXFLAGS="-fno-stack-protector -fno-PIE" LDFLAGS="-no-pie -Wl,-z,norelro" \
        cmake -S "$tree" -B "$b" -DECHO5_TARGETS=none -DBUILD_TESTING=OFF &&
        cmake --build "$b" -j 4 || return 1
    sh "$tree/tests/hardened.sh" "$b/bin/echo5" "$b/bin/PAUSE" >"$b.hardened" || { cat "$b.hardened"; return 1; }
    cat "$b.hardened"
    tail -n 1 "$b.hardened" | grep -qxE 'hardened: [1-9][0-9]* passed, 0 failed'
}

# shellcheck disable=SC2086 # the case's words: name, kind, command
eval "set -- $line"
name=$1
shift 2
if row "$name" "$@"; then
    ok "$name"
else
    fail "$name:" "$(tail -n 30 "$work/$name.log")"
fi
finish
