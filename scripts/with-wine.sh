#!/bin/sh
# Runs a command under Wine, in a Wine prefix of the project's own (inside the
# build folder).
# Usage: with-wine.sh test|run COMMAND [ARGS...]
#   test  the tests' prefix, on a private Xvfb screen with no window manager,
#         so that the tests neither need a display nor touch the desktop's.
#   run   a prefix of its own, on the desktop, whose window manager then
#         handles the program as it does any other: a taskbar entry with the
#         program's icon, Alt+Tab.
set -eu

mode="${1:-}"
case "$mode" in
test | run) shift ;;
*)
    echo "usage: with-wine.sh test|run COMMAND [ARGS...]" >&2
    exit 2
    ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No prompts to install Wine's Mono or Gecko: the program needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

xvfb_pid=""
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}

if [ "$mode" = test ] && [ -z "${MORVANE_WINE_FIXED_LAYOUT:-}" ] && setarch -R true 2>/dev/null; then
    # Debian's Wine starts without its preloader, so the kernel may put the
    # loader's heap where Wine must map its shared user data (0x7ffe0000);
    # about one start in two thousand then dies with "failed to map the shared
    # user data" before the program runs, and a test fails for nothing. With
    # a fixed address layout the heap stays far below that address.
    export MORVANE_WINE_FIXED_LAYOUT=1
    exec setarch -R "$0" "$mode" "$@"
fi

if [ "$mode" = test ]; then
    # MORVANE_WINEPREFIX lets two test runs work side by side, each with a
    # server of its own.
    export WINEPREFIX="${MORVANE_WINEPREFIX:-$root/build/windows/wineprefix}"
    trap cleanup EXIT INT TERM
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
else
    export WINEPREFIX="$root/build/windows/wineprefix-run"
    if [ -z "${DISPLAY:-}" ]; then
        cat >&2 <<'MSG'
Wine needs an X display, and there is none here (DISPLAY is not set). Start
it from a desktop session, or on a virtual display:

    xvfb-run -a make run-windows FILE=path/to/file

MSG
        exit 1
    fi
fi

mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix in $WINEPREFIX"
    wineboot --init >/dev/null 2>&1
    if [ "$mode" = test ]; then
        # With no window manager on the test screen, Wine would wait two
        # seconds for one to take every closed window away; it draws the
        # frames itself instead.
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    fi
    wineserver -w
fi

# Wine's own fonts, MS Sans Serif among them, where Windows keeps its fonts.
# Debian's Wine does not find them where the fonts-wine package puts them,
# and draws the form's font with what fontconfig offers (DejaVu Sans), wider
# than the labels and buttons laid out for it.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ -d /usr/share/wine/fonts ] && [ ! -f "$fonts/sserife.fon" ]; then
    mkdir -p "$fonts"
    cp /usr/share/wine/fonts/* "$fonts/"
fi

if [ "$mode" = run ]; then
    exec wine "$@"
fi

# One server for every program the command starts, not one each. Its
# background services start now, away from the command's output: a service
# holding a test's output pipe open would make the test look hung.
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1
"$@"
