#!/bin/sh
# Builds the benchmarks (release build in build-bench/) and runs each of them with its
# default arguments, one after another; each prints its own figures beside the anchor
# it measures in the same run. Give names to run only some:
#   scripts/bench.sh                 # all of them
#   scripts/bench.sh db_bench export_bench
# Benchmarks are not tests: run them on a quiet machine and read the ratios.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-bench"
"$root/scripts/install-deps.sh"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
status=0
for exe in $(find "$dir/bench" -mindepth 2 -maxdepth 2 -type f -perm -u+x | sort); do
    name=$(basename "$exe")
    if [ $# -gt 0 ]; then
        case " $* " in *" $name "*) ;; *) continue ;; esac
    elif [ "$name" = vision_screens ]; then
        continue # makes screenshots, not figures; it needs an output folder
    fi
    echo "== $name"
    if ! "$exe"; then
        echo "!! $name failed" >&2
        status=1
    fi
done
exit $status
