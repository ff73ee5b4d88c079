#!/bin/sh
# Installs the Debian packages that building, running or testing needs and
# that this machine lacks. Usage: install-deps.sh build|run|test
set -eu

build="cmake ninja-build g++ make qt6-base-dev fonts-dejavu-core"
case "${1:-build}" in
build) wanted="$build" ;;
run) wanted="$build" ;;
test) wanted="$build libgtest-dev libbenchmark-dev openssl" ;;
*) echo "usage: $0 build|run|test" >&2; exit 2 ;;
esac

missing=""
for package in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case "$status" in
    *" installed") ;;
    *) missing="$missing $package" ;;
    esac
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "These Debian packages are missing:$missing" >&2
    echo "Install them as root (apt-get install$missing) and run this again." >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update -q
# shellcheck disable=SC2086
$as_root apt-get install -y -q --no-install-recommends $missing
