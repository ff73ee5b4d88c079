#!/bin/sh
# Installs the Debian packages that building, running or testing needs and
# that this machine lacks.
# Usage: install-deps.sh build|windows|windows-msi|wine|package|test|load|bench
set -eu

# Both programs carry the icon, rendered from its drawing in the build:
# librsvg2-bin draws it, ImageMagick cuts it down to 256 colours and icoutils
# packs the Windows icon.
icons="librsvg2-bin imagemagick icoutils"
# The run notes hash pages with xxHash, compiled in from its header. The
# window's own frame on Wayland is a decoration plugin built against
# QtWaylandClient (qt6-wayland-dev).
build="cmake ninja-build g++ make qt6-base-dev qt6-base-private-dev qt6-wayland-dev libxcb1-dev libcli11-dev libxxhash-dev fonts-dejavu-core $icons"
# The Windows program: the cross compiler, and GoogleTest as source to build
# its tests with it; python3-markdown renders the guide its packages carry.
windows="cmake ninja-build make g++-mingw-w64-x86-64-posix googletest libcli11-dev libxxhash-dev python3-markdown $icons"
# The Windows installer: wixl builds it, msitools' msibuild adds the table
# wixl cannot write and msiinfo reads the tables back in its test.
msi="$windows wixl msitools"
# The Debian package: dpkg-shlibdeps finds its dependencies, with file
# telling CPack which files are programs.
package="$build dpkg-dev file"
# The package's test opens it as a desktop does, through GLib from Python,
# checks the desktop entry and the metainfo with the desktop's validators and
# the package itself with Debian's lintian.
desktop="python3-gi gir1.2-glib-2.0 desktop-file-utils appstream lintian"
# The context menu entries as their file managers read them: KDE's KIO, which
# the test's small kde_menu program is built against, and the real Nemo,
# driven through GTK's bridge to the accessibility bus.
file_managers="libkf5kio-dev nemo libatk-adaptor"
# Wine for the Windows program, with the X libraries its display driver
# loads, its own fonts (among them MS Sans Serif), a screen for the tests,
# and the locale sources the tests build a Russian locale from (Wine takes
# the ANSI code page from the locale).
wine="wine wine64 fonts-wine libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1 libxfixes3 xvfb locales"
# A desktop session's accessibility bus, and AT-SPI for Python, through
# which the tests look at the window as a screen reader does.
a11y="dbus-daemon at-spi2-core gir1.2-atspi-2.0 python3-gi"
# The desktop tests run the window on Wayland too: Qt's Wayland platform, a
# headless sway as the compositor (started as nobody through util-linux's
# setpriv), wtype as the seat's keyboard, a virtual pointer built against
# libwayland-client for clicks on the frame and grim for pictures of it; on
# X11 they read a window's owner with xprop, and openbox frames the window.
wayland="qt6-wayland sway wtype grim x11-utils libwayland-dev openbox"
# The benchmark measures RC4 against OpenSSL's libcrypto (libssl-dev) and
# runs the window on a private Xvfb screen (xvfb-run needs xauth), then the
# Windows window under Wine.
bench="$build libbenchmark-dev libssl-dev xvfb xauth $windows $wine"
# The volume tests make and mount file systems; FAT, exFAT and NTFS by FUSE.
# strace shows a real run's system calls in the order a power cut meets them.
volumes="mount e2fsprogs xfsprogs btrfs-progs dosfstools exfatprogs fusefat exfat-fuse ntfs-3g strace"
tests="$build libgtest-dev libbenchmark-dev libssl-dev openssl groff-base xvfb xdotool python3-dbusmock $a11y $wayland $package $desktop $file_managers $msi $wine $volumes"
case "${1:-build}" in
build | run) wanted="$build" ;;
windows) wanted="$windows" ;;
windows-msi) wanted="$msi" ;;
wine) wanted="$windows $wine" ;;
package) wanted="$package" ;;
bench) wanted="$bench" ;;
test) wanted="$tests" ;;
# The tests again, with stress-ng to keep both cores busy meanwhile.
load) wanted="$tests stress-ng" ;;
*) echo "usage: $0 build|windows|windows-msi|wine|package|test|load|bench" >&2; exit 2 ;;
esac

missing=""
for package in $(printf '%s\n' $wanted | sort -u); do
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
