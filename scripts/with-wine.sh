#!/bin/sh
# Runs a command with the project's own Wine prefix (inside the build folder)
# and, when there is no display, a private Xvfb screen.
# Usage: with-wine.sh COMMAND [ARGS...]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${MORVANE_WINEPREFIX:-$root/build/windows/wineprefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No prompts to install Wine's Mono or Gecko: the program needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

xvfb_pid=""
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT INT TERM

if [ -z "${DISPLAY:-}" ]; then
    # The first free display number from 90 up.
    n=90
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    tries=0
    until [ -e "/tmp/.X11-unix/X$n" ]; do
        tries=$((tries + 1))
        [ "$tries" -gt 100 ] && { echo "Xvfb did not start" >&2; exit 1; }
        sleep 0.1
    done
fi

mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix in $WINEPREFIX"
    wineboot --init >/dev/null 2>&1
    # Without a window manager, Wine would wait two seconds for one to take
    # every closed window away; it draws the frames itself instead.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
fi
# One server for every program the command starts, not one each. Its
# background services start now, away from the command's output: a service
# holding a test's output pipe open would make the test look hung.
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1
"$@"
