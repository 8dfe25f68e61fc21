#!/bin/sh
# The menu entry's launcher, run the way the desktop runs it: with an empty home it
# creates ~/quorvel-station with the test picture as camera source and starts the
# program there; a second start keeps the roster and adds no second camera section.
#   launcher_test.sh QUORVEL_BINARY LAUNCHER
set -eu
program=$1
launcher=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The launcher runs the quorvel next to it, as in an installed bin/.
mkdir "$work/bin" "$work/home"
cp "$launcher" "$work/bin/quorvel-launcher"
ln -s "$program" "$work/bin/quorvel"

start() {
    # The program keeps running with its window (offscreen) until the timeout.
    status=0
    env -u QUORVEL_STATION HOME="$work/home" QT_QPA_PLATFORM=offscreen \
        timeout 4 "$work/bin/quorvel-launcher" >"$work/out.log" 2>&1 || status=$?
    if [ "$status" -ne 124 ]; then
        echo "the program did not keep running (status $status):" >&2
        cat "$work/out.log" >&2
        exit 1
    fi
}

start
station="$work/home/quorvel-station"
for f in data/stuinfo.db data/back.bmp data/shou.gif config.ini help.mht; do
    [ -f "$station/$f" ] || { echo "missing $f in the new station" >&2; exit 1; }
done
grep -q '^source1=.*videotestsrc' "$station/config.ini" || { echo "no test camera in config.ini" >&2; exit 1; }
start
[ "$(grep -ci '^\[camera\]' "$station/config.ini")" -eq 1 ] || { echo "camera section added twice" >&2; exit 1; }
[ -f "$station/data/stuinfo.db" ] || { echo "the roster went away" >&2; exit 1; }
echo "1 passed, 0 failed"
