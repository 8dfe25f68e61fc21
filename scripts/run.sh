#!/bin/sh
# Installs what is missing, builds the program (target quorvel and the libraries it
# links: no tests, no benchmarks), prepares the station folder on first use and starts
# the program in it. Says in Chinese what it is doing; the build's own output goes to
# build/run-build.log.
#   scripts/run.sh [STATION_DIR]
# The station folder is STATION_DIR, else $QUORVEL_STATION, else ~/quorvel-station.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
bin="$build/src/app/quorvel"
log="$build/run-build.log"
jobs=${QUORVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}

say() {
    printf '%s\n' "$*" >&2
}

if [ -n "$("$root/scripts/install-deps.sh" --missing)" ]; then
    say "正在安装缺少的软件包…"
    "$root/scripts/install-deps.sh"
fi

if [ -x "$bin" ]; then
    what="正在检查程序是否需要重新编译…"
else
    what="正在编译程序（第一次需要几分钟）…"
fi
# On a terminal the line is finished by the percentage below.
if [ -t 2 ]; then
    printf '%s' "$what" >&2
else
    say "$what"
fi
mkdir -p "$build"
: >"$log"
# The build's lines go to the log; on a terminal its percentage is shown on one line.
progress() {
    while IFS= read -r line; do
        printf '%s\n' "$line" >>"$log"
        case $line in
            "["*"%]"*)
                if [ -t 2 ]; then
                    printf '\r%s %s' "$what" "$(printf '%s' "$line" | sed 's/^\[ *\([0-9]*%\)\].*/\1/')" >&2
                fi
                ;;
        esac
    done
}
status="$build/run-build.status"
{
    if cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build "$build" -j "$jobs" --target quorvel; then
        echo 0 >"$status"
    else
        echo 1 >"$status"
    fi
} 2>&1 | progress
[ -t 2 ] && printf '\n' >&2
if [ "$(cat "$status")" != 0 ]; then
    tail -n 30 "$log" >&2
    say "编译失败。完整的输出在 $log"
    exit 1
fi

station=${1:-${QUORVEL_STATION:-"$HOME/quorvel-station"}}
if [ ! -f "$station/data/stuinfo.db" ]; then
    say "正在准备工作站文件夹 $station …"
    "$bin" --init-station "$station"
    # A demonstration camera, so the station works before a real one is plugged in.
    if ! grep -qi '^\[camera\]' "$station/config.ini" 2>/dev/null; then
        printf '[camera]\r\nsource1=测试图像 (videotestsrc)|videotestsrc is-live=true pattern=smpte\r\n' >>"$station/config.ini"
    fi
fi
say "正在启动程序（工作站文件夹 $station）…"
exec "$bin" --station "$station"
