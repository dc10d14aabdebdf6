# holds-no-path.sh PATH PROGRAM...: no program given holds PATH, read as
# the bytes it is and not as a pattern. A program that is missing or cannot
# be read fails, as does any error of grep's: a check that could not look
# has not passed.
set -u
[ $# -gt 1 ] || { echo "holds-no-path.sh: no program given" >&2; exit 2; }
path=$1
shift
status=0
for program in "$@"; do
    if [ ! -f "$program" ] || [ ! -r "$program" ]; then
        echo "$program: missing or unreadable"
        status=1
        continue
    fi
    grep -qaF -e "$path" "$program"
    case $? in
    0) echo "$program holds $path"; status=1 ;;
    1) ;;
    *) echo "$program: grep could not read it"; status=1 ;;
    esac
done
exit $status
