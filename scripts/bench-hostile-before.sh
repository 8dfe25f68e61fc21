#!/bin/sh
# Runs sheet_hostile_bench beside the same benchmark built from an earlier version of
# the program, so each hostile import's time and peak memory stand beside the figures
# of the version before (in the same session, one process per case):
#   scripts/bench-hostile-before.sh [REVISION] [CASE...]     (default revision: main)
# The earlier version's sources are taken with git archive into build-before/ and only
# the benchmark and the libraries it needs are built there (with this tree's benchmark
# source, which both versions compile). QUORVEL_JOBS limits the build (default 4).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
rev=${1:-main}
[ $# -gt 0 ] && shift
jobs=${QUORVEL_JOBS:-4}
before="$root/build-before"
rm -rf "$before/src"
mkdir -p "$before/src"
git -C "$root" archive "$rev" | tar -x -C "$before/src"
cp "$root/bench/sheet/HostileWorkbookBench.cpp" "$root/bench/sheet/CMakeLists.txt" "$before/src/bench/sheet/"
cp "$root/tests/sheet/ZipBuilder.h" "$before/src/tests/sheet/"
cmake -S "$before/src" -B "$before/build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF \
    -DQUORVEL_BUILD_BENCH=ON >/dev/null
cmake --build "$before/build" -j "$jobs" --target sheet_hostile_bench >/dev/null
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF \
    -DQUORVEL_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build-bench" -j "$jobs" --target sheet_hostile_bench >/dev/null
echo "before: $rev ($(git -C "$root" rev-parse --short "$rev")); this version: $(git -C "$root" rev-parse --short HEAD)"
exec "$root/build-bench/bench/sheet/sheet_hostile_bench" --before "$before/build/bench/sheet/sheet_hostile_bench" "$@"
