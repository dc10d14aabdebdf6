# wine.sh start|stop WINESERVER: a persistent wineserver for $WINEPREFIX,
# with the prefix booted once, so that each case starts quickly and quietly.
# Their output goes nowhere: a background process that kept CTest's pipe
# open would make CTest wait for it.
set -e
case $1 in
start)
    mkdir -p "$WINEPREFIX"
    "$2" -k 2>/dev/null || true # one left over from an interrupted run
    "$2" -p </dev/null >/dev/null 2>&1
    wineboot -i </dev/null >/dev/null 2>&1
    ;;
stop)
    "$2" -k 2>/dev/null || true
    ;;
esac
