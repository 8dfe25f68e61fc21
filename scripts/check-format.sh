#!/bin/sh
# Checks every tracked C++ file against .clang-format and lists the files that differ.
#   scripts/check-format.sh          check (exit 1 when a file differs)
#   scripts/check-format.sh --fix    rewrite the files that differ
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
format=${CLANG_FORMAT:-clang-format}
bad=""
for f in $(git ls-files '*.cpp' '*.h'); do
    if ! "$format" --dry-run --Werror "$f" >/dev/null 2>&1; then
        bad="$bad $f"
    fi
done
[ -z "$bad" ] && exit 0
if [ "${1:-}" = "--fix" ]; then
    # shellcheck disable=SC2086
    "$format" -i $bad
    echo "formatted:$bad" | tr ' ' '\n'
    exit 0
fi
echo "these files do not follow .clang-format (fix with scripts/check-format.sh --fix):" >&2
for f in $bad; do
    echo "  $f" >&2
done
exit 1
