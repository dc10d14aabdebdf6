# readme-machines.sh README: README's tables of machines say what
# cmake/machines says: a row of the machines table per machine, naming its
# toolchain file and how the tests run it, and an install row naming its
# packages; and no row for a machine the table lacks.
set -u
cd "$(dirname "$0")/.."
readme=$1
version=$(sed -n 's/^project(echo5 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
status=0
complain() {
    echo "$readme: $*"
    status=1
}
for m in $(scripts/machine); do
    emulator=$(scripts/machine "$m" emulator)
    how="as it is"
    [ -z "$emulator" ] || how="under \`$emulator\`"
    [ "$(scripts/machine "$m" system)" != Windows ] || how="under Wine"
    grep -q "^| .* | \`cmake/$m.cmake\` | $how" "$readme" || complain "no machines row for $m, run $how"
    if [ "$(scripts/machine "$m" system)" = Windows ]; then
        packages="\`echo5-$version-$m.zip\`"
    else
        packages="\`echo5-$version-$m.tar.gz\` | \`echo5_${version}_$(scripts/machine "$m" debian).deb\`"
    fi
    grep -qF "$packages" "$readme" || complain "no install row for $m with $packages"
done
rows=$(grep -c '^| .* | `cmake/[^`]*\.cmake` |' "$readme")
[ "$rows" = "$(scripts/machine | wc -l)" ] || complain "$rows machines rows for $(scripts/machine | wc -l) machines"
exit $status
