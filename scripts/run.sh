#!/bin/sh
# Starts the built program on the desktop, with FILE as its target if given.
set -eu
program="$1"
shift
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'MSG'
Morvane is a desktop program and there is no display here (neither DISPLAY
nor WAYLAND_DISPLAY is set). Start it from a desktop session, or on a virtual
display:

    sudo apt-get install xvfb
    xvfb-run -a make run FILE=path/to/file

MSG
    exit 1
fi
exec "$program" "$@"
