#!/bin/sh
# Installs what is missing, builds, prepares the station folder on first use and
# starts the program in it.
#   scripts/run.sh [STATION_DIR]
# The station folder is STATION_DIR, else $QUORVEL_STATION, else ~/quorvel-station.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
station=${1:-${QUORVEL_STATION:-"$HOME/quorvel-station"}}
bin="$root/build/src/app/quorvel"
if [ ! -f "$station/data/stuinfo.db" ]; then
    "$bin" --init-station "$station"
    # A demonstration camera, so the station works before a real one is plugged in.
    if ! grep -qi '^\[camera\]' "$station/config.ini" 2>/dev/null; then
        printf '[camera]\r\nsource1=测试图像 (videotestsrc)|videotestsrc is-live=true pattern=smpte\r\n' >>"$station/config.ini"
    fi
fi
exec "$bin" --station "$station"
