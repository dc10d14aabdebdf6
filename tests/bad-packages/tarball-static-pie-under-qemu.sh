# shellcheck shell=sh
# The aarch64 tarball's programs as 1.0.1 made them: static PIEs of Debian
# 11's glibc, which Debian 13's qemu-user now and then crashes before main.
expect 'aarch64\.tar\.gz: its programs started 1000 times each under .* crashed [0-9]+ times'
take linux-aarch64
archive_edit linux-aarch64 portable '
    gxx="$(sh "$tests/../scripts/toolchain" --dir)/bin/aarch64-linux-gnu-g++ -O2 -fPIE -static-pie"
    $gxx -o bin/echo5 "$tests/../src/main.cpp" &&
        $gxx -DECHO5_VERSION="\"1.0.1\"" -o bin/PAUSE "$tests/../pause/"*.cpp'
