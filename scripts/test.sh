#!/bin/sh
# Installs what is missing, builds with warnings as errors and runs the whole suite
# headless through CTest.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/build.sh" "$root/build" -DQUORVEL_WERROR=ON
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
