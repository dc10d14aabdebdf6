# readme-machines.sh README: the tables of machines say what cmake/machines
# says: the machines table of docs/building.md (found from the top of the
# tree), a row per machine naming its toolchain file and how the tests run
# it, and README's install table, a row per machine naming its packages;
# and no machines row for a machine the table lacks.
set -u
cd "$(dirname "$0")/.."
readme=$1
building=docs/building.md
version=$(sed -n 's/^project(echo5 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
status=0
complain() {
    echo "$1: $2"
    status=1
}
[ -f "$readme" ] || complain "$readme" "no such file"
[ -f "$building" ] || complain "$building" "no such file"
for m in $(scripts/machine); do
    emulator=$(scripts/machine "$m" emulator)
    how="as it is"
    [ -z "$emulator" ] || how="under \`$emulator\`"
    [ "$(scripts/machine "$m" system)" != Windows ] || how="under Wine"
    grep -q "^| .* | \`cmake/$m.cmake\` | $how" "$building" ||
        complain "$building" "no machines row for $m, run $how"
    if [ "$(scripts/machine "$m" system)" = Windows ]; then
        packages="\`echo5-$version-$m.zip\`"
    else
        packages="\`echo5-$version-$m.tar.gz\` | \`echo5_${version}_$(scripts/machine "$m" debian).deb\`"
    fi
    grep -qF "$packages" "$readme" || complain "$readme" "no install row for $m with $packages"
done
rows=$(grep -c '^| .* | `cmake/[^`]*\.cmake` |' "$building")
[ "$rows" = "$(scripts/machine | wc -l)" ] ||
    complain "$building" "$rows machines rows for $(scripts/machine | wc -l) machines"
exit $status
