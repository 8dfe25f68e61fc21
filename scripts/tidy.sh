#!/bin/sh
# Runs clang-tidy with the repository's .clang-tidy over the program's sources (src/ and
# fuzz/), using the compile_commands.json of a configured and built build folder (the
# build generates the moc files the sources include). Prints every finding and fails
# when there is one.
#   scripts/tidy.sh [BUILD_DIR] [FILE...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build"}
[ $# -gt 0 ] && shift
jobs=${QUORVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}
db="$dir/compile_commands.json"
if [ ! -f "$db" ]; then
    echo "no $db: configure and build $dir first" >&2
    exit 2
fi
if [ $# -gt 0 ]; then
    files=$*
else
    files=$(sed -n 's/^ *"file": "\(.*\)",*$/\1/p' "$db" | grep -E "^$root/(src|fuzz)/" | sort -u)
fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# clang cannot read GCC's precompiled headers, and each file should be checked with the
# includes it names itself (a missing one is a finding): the compile database without
# the precompiled header options.
mkdir "$logs/db"
sed -e 's/ -Winvalid-pch//g' -e 's/ -include [^ "]*\/cmake_pch\.hxx//g' "$db" >"$logs/db/compile_commands.json"
# The build uses GCC; its warning options that clang does not know are not findings.
# shellcheck disable=SC2086
printf '%s\n' $files | xargs -P "$jobs" -I{} sh -c '
    log="$2/$(echo "$3" | tr "/" "_").log"
    if ! clang-tidy -p "$1" --quiet --extra-arg=-Wno-unknown-warning-option "$3" >"$log" 2>&1; then
        mv "$log" "$log.failed"
    fi' sh "$logs/db" "$logs" {}
failed=$(find "$logs" -name '*.failed' | sort)
if [ -n "$failed" ]; then
    for f in $failed; do
        grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing' "$f" || true
    done
    count=$(echo "$failed" | wc -l)
    echo "clang-tidy: findings in $count of $(printf '%s\n' $files | wc -l) files" >&2
    exit 1
fi
echo "clang-tidy: no findings in $(printf '%s\n' $files | wc -l) files"
