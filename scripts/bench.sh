#!/bin/sh
# Builds the benchmarks (release build in build-bench/) and runs each of them with its
# default arguments, one after another; each prints its own figures beside the anchor
# it measures in the same run. Give names to run only some:
#   scripts/bench.sh                 # all of them
#   scripts/bench.sh db_bench export_bench
# Benchmarks are not tests: run them on a quiet machine and read the ratios.
# QUORVEL_JOBS caps the build's parallel jobs (default: every processor). A benchmark
# that has not ended after QUORVEL_BENCH_TIMEOUT seconds (default 1800) is ended, with
# everything it started, and counted as failed; none waits for an operator.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-bench"
jobs=${QUORVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}
limit=${QUORVEL_BENCH_TIMEOUT:-1800}
"$root/scripts/install-deps.sh"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j "$jobs" >/dev/null
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
status=0
# Helpers that benchmarks start themselves (the anchors' own programs) sit one folder
# deeper and are not found here.
for exe in $(find "$dir/bench" -mindepth 2 -maxdepth 2 -type f -perm -u+x | sort); do
    name=$(basename "$exe")
    if [ $# -gt 0 ]; then
        case " $* " in *" $name "*) ;; *) continue ;; esac
    elif [ "$name" = vision_screens ]; then
        continue # makes screenshots, not figures; it needs an output folder
    fi
    echo "== $name"
    # No terminal input: a benchmark that asks for anything gets an end of file.
    rc=0
    timeout --kill-after=30 "$limit" "$exe" </dev/null || rc=$?
    if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
        echo "!! $name did not end within $limit s and was ended" >&2
        status=1
    elif [ "$rc" -ne 0 ]; then
        echo "!! $name failed ($rc)" >&2
        status=1
    fi
done
exit $status
