#!/bin/sh
# Starts the built program on the desktop, with FILE as its target if given.
set -eu
program="$1"
shift
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'MSG'
Morvane is a desktop program and there is no display here (neither DISPLAY
nor WAYLAND_DISPLAY is set). Start it from a desktop session, or on a virtual
display that you watch from elsewhere, as the README's "Seeing the window
without a desktop" shows: for instance Xvfb with a VNC server,

    sudo apt-get install xvfb x11vnc
    Xvfb :1 -screen 0 1280x1024x24 &
    x11vnc -display :1 -localhost -forever &
    DISPLAY=:1 make run FILE=path/to/file

and a VNC viewer through `ssh -L 5900:localhost:5900` to this machine.

MSG
    exit 1
fi
exec "$program" "$@"
