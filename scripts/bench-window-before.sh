#!/bin/sh
# The main window's photo loop, start-up and preview figures of an earlier version, then
# this version's, in one session. Each version is measured by its own benchmark programs
# (they drive the window each version has), each figure beside the anchors of its own
# run, on station folders of its own: compare the ratios to the anchors, and the times
# where both versions measure the same thing.
#   scripts/bench-window-before.sh [REVISION] [ROUNDS]
# REVISION defaults to 05cdfc4, the window before the roster engine; ROUNDS (default 5)
# is given to the start-up and preview benchmarks. The earlier version's sources are
# taken with git archive into build-window-before/ and only its three benchmarks are
# built there. QUORVEL_JOBS limits the builds (default 4).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
rev=${1:-05cdfc4}
rounds=${2:-5}
jobs=${QUORVEL_JOBS:-4}
before="$root/build-window-before"
stations=${TMPDIR:-/tmp}/quorvel-window-before
targets="photo_loop_bench startup_bench preview_window_bench"
"$root/scripts/install-deps.sh"
rm -rf "$before/src"
mkdir -p "$before/src" "$stations"
git -C "$root" archive "$rev" | tar -x -C "$before/src"
echo "building the benchmarks of $rev and of this version ..."
cmake -S "$before/src" -B "$before/build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF \
    -DQUORVEL_BUILD_BENCH=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$before/build" -j "$jobs" --target $targets >/dev/null
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF \
    -DQUORVEL_BUILD_BENCH=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$root/build-bench" -j "$jobs" --target $targets startup_anchor_dialog >/dev/null
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
run() {
    name=$1
    label=$2
    bin=$3
    echo "== $label: photo loop"
    "$bin/bench/app/photo_loop_bench" "$stations/$name-loop" </dev/null 2>/dev/null | grep -v '^message' || true
    echo "== $label: start-up"
    "$bin/bench/app/startup_bench" "$rounds" "$stations/$name-startup" </dev/null 2>/dev/null | grep -v '^message' || true
    echo "== $label: preview"
    "$bin/bench/app/preview_window_bench" "$rounds" </dev/null 2>/dev/null || true
}
run before "before ($(git -C "$root" rev-parse --short "$rev"))" "$before/build"
run after "this version ($(git -C "$root" rev-parse --short HEAD))" "$root/build-bench"
