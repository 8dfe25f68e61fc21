#!/bin/sh
# Installs every Debian package of scripts/packages.txt that is missing, as root or
# through sudo. Does nothing when all are present.
#   scripts/install-deps.sh            install what is missing
#   scripts/install-deps.sh --missing  only print the missing packages, one a line
set -eu
here=$(cd "$(dirname "$0")" && pwd)
missing=""
for pkg in $(grep -v '^#' "$here/packages.txt" | grep -v '^$'); do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    case "$status" in
        *" installed") ;;
        *) missing="$missing $pkg" ;;
    esac
done
if [ "${1:-}" = "--missing" ]; then
    # shellcheck disable=SC2086
    [ -n "$missing" ] && printf '%s\n' $missing
    exit 0
fi
[ -z "$missing" ] && exit 0

echo "installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "missing packages:$missing; run this script as root or install sudo" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update -q
# shellcheck disable=SC2086
$as_root apt-get install -y -q --no-install-recommends $missing
