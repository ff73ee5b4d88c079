#!/usr/bin/python3
"""The Debian package as a user gets it: made by CPack from a build folder
(or given), unpacked into a scratch root, it holds every file a desktop needs,
its command line runs from there, it depends on the Qt libraries, and GLib's
desktop-application machinery, the one behind menus and "Open with", lists
it and hands a file to the window, which then works on that file. Debian's
lintian finds nothing wrong with it.

Usage: package_test.py BUILD_DIR APP_ID VERSION ICON_SIZES [DEB]
  ICON_SIZES  the PNG sizes, separated by semicolons
"""

import ctypes
import glob
import gzip
import os
import signal
import subprocess
import sys

from desktop_test import INVERT, PATIENCE, XServer, wait_for
from reference import Failure, check, invert, pattern, read, run_in_scratch, write


def make_package(build_dir, out):
    subprocess.run(["cpack", "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-B", out],
                   check=True, stdout=subprocess.DEVNULL)
    debs = glob.glob(os.path.join(out, "*.deb"))
    check(len(debs) == 1, "cpack made %d packages" % len(debs))
    return debs[0]


def check_contents(root, app_id, sizes):
    usr = os.path.join(root, "usr")
    expected = ["bin/morvane", "bin/morvane-cli",
                "share/applications/%s.desktop" % app_id,
                "share/metainfo/%s.metainfo.xml" % app_id,
                "share/icons/hicolor/scalable/apps/%s.svg" % app_id,
                "share/man/man1/morvane.1.gz",
                "share/man/man1/morvane-cli.1.gz",
                "share/doc/morvane/copyright",
                "share/doc/morvane/changelog.gz"]
    expected += ["share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, app_id) for s in sizes]
    missing = [f for f in expected if not os.path.isfile(os.path.join(usr, f))]
    check(not missing, "the package lacks " + ", ".join(missing))
    for program in ("morvane", "morvane-cli"):
        check(os.access(os.path.join(usr, "bin", program), os.X_OK), program + " is not executable")
    copyright_text = read(os.path.join(usr, "share/doc/morvane/copyright")).decode()
    for words in ("License: Expat", "Copyright: 2026 The Morvane developers", "Permission is hereby granted"):
        check(words in copyright_text, "the copyright file does not say " + repr(words))


def check_control(deb, version):
    def field(name):
        return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()
    check(field("Package") == "morvane", "package name " + field("Package"))
    check(field("Version") == version, "package version " + field("Version"))
    check(field("Section") == "utils", "section " + field("Section"))
    check(field("Maintainer"), "no maintainer")
    depends = field("Depends")
    for library in ("libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6dbus6"):
        check(library in depends, "Depends does not list %s: %s" % (library, depends))


def check_changelog(root, version):
    """Its newest entry is the package's own version."""
    with gzip.open(os.path.join(root, "usr/share/doc/morvane/changelog.gz"), "rt") as f:
        first = f.readline()
    check(first.startswith("morvane (%s) " % version),
          "the changelog's newest entry is %r, the package is %s" % (first.strip(), version))


def check_lintian(deb):
    """Debian's own checks find no error and no warning."""
    result = subprocess.run(["lintian", "--fail-on", "error,warning", deb], capture_output=True, text=True,
                            timeout=10 * PATIENCE)
    tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
    check(result.returncode == 0 and not tags,
          "lintian ended with %d: %s" % (result.returncode, "\n".join(tags) or result.stderr))


def check_cli(root, version):
    result = subprocess.run([os.path.join(root, "usr/bin/morvane-cli"), "--version"],
                            capture_output=True, text=True, timeout=PATIENCE)
    check(result.returncode == 0, "morvane-cli --version ended with %d: %s" % (result.returncode, result.stderr))
    check(result.stdout.strip() == "morvane-cli (Morvane) " + version,
          "morvane-cli --version printed " + repr(result.stdout))


class XClassHint(ctypes.Structure):
    _fields_ = [("res_name", ctypes.c_char_p), ("res_class", ctypes.c_char_p)]


def window_class(display, window):
    """The WM_CLASS class of a window, which X11 desktops match against the
    desktop entry's StartupWMClass."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XGetClassHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XClassHint)]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(display.encode())
    check(dpy, "cannot open " + display)
    try:
        hint = XClassHint()
        check(x.XGetClassHint(dpy, window, ctypes.byref(hint)), "the window has no WM_CLASS")
        return hint.res_class.decode()
    finally:
        x.XCloseDisplay(dpy)


def open_with(root, work, app_id):
    """Looks the program up and launches it with a file the way a file
    manager does, through GLib; the window must then invert that file."""
    x = XServer()
    pid = None
    try:
        os.environ.pop("QT_QPA_PLATFORM", None)
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.environ.update({
            "DISPLAY": x.display,
            # Only the scratch root's applications and nothing of the user's.
            "XDG_DATA_DIRS": os.path.join(root, "usr/share"),
            "XDG_DATA_HOME": os.path.join(work, "data-home"),
            "XDG_CONFIG_HOME": os.path.join(work, "config-home"),
            "XDG_CONFIG_DIRS": os.path.join(work, "config-dirs"),
            "XDG_RUNTIME_DIR": runtime,
            "PATH": os.path.join(root, "usr/bin") + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            # No buses: neither GLib nor the program may need one.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(work, "no-session-bus"),
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(work, "no-system-bus"),
        })
        # GLib reads the XDG folders once, so only now.
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio

        desktop_id = app_id + ".desktop"
        info = Gio.DesktopAppInfo.new(desktop_id)
        check(info is not None, "GLib does not find " + desktop_id)
        check(info.get_filename().startswith(root), "GLib found another " + desktop_id + ": " + info.get_filename())
        check(info.should_show(), "the menu would not show Morvane")
        check(desktop_id in [a.get_id() for a in Gio.AppInfo.get_all()], "Morvane is not among the applications")
        check(info.supports_files(), "Morvane does not take a file")
        icon = info.get_icon()
        check(isinstance(icon, Gio.ThemedIcon) and app_id in icon.get_names(),
              "the icon is %s, expected the theme's %s" % (icon.to_string(), app_id))

        target = os.path.join(work, "a file to open.bin")
        original = pattern(3 * 65536 + 5, 9)
        write(target, original)
        launched = []
        context = Gio.AppLaunchContext()
        context.connect("launched", lambda _c, _i, data: launched.append(data.unpack()["pid"]))
        check(info.launch([Gio.File.new_for_path(target)], context), "GLib could not launch Morvane")
        check(len(launched) == 1, "GLib reported %d processes" % len(launched))
        pid = launched[0]

        def gone():
            try:
                with open("/proc/%d/stat" % pid) as f:
                    return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
            except FileNotFoundError:
                return True

        def command_line():
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                argv = f.read().split(b"\0")[:-1]
            # GLib may start the program through its gio-launch-desktop
            # helper, which becomes Morvane a moment later. The command line
            # is empty both in the middle of that exec (GLib returns once the
            # exec is under way, not done) and once the process is gone; only
            # the second is checked rather than awaited.
            if not argv:
                return ([],) if gone() else None
            return None if os.path.basename(argv[0]) == b"gio-launch-desktop" else (argv,)

        (argv,) = wait_for("Morvane in place of GLib's launch helper", command_line)
        check(argv[1:] == [target.encode()], "Morvane was started with %s" % argv)

        def xdotool(*args):
            return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True,
                                  timeout=PATIENCE).stdout.split()

        def windows(name):
            return [int(w) for w in xdotool("search", "--all", "--onlyvisible", "--pid", pid, "--name", name)]

        main = wait_for("the window", lambda: windows("^Morvane$"))[0]
        wm_class = window_class(x.display, main)
        check(wm_class == info.get_startup_wm_class(),
              "the window's class %s is not the entry's StartupWMClass %s" % (wm_class, info.get_startup_wm_class()))
        # A click can be lost while a window that has just come up settles;
        # the question is modal, so a click that did arrive is never doubled.
        for attempt in range(3):
            xdotool("mousemove", "--window", main, INVERT[0], INVERT[1], "click", 1)
            try:
                question = wait_for("the question", lambda: windows("^Tesmody$"), timeout=10)[0]
                break
            except Failure:
                if attempt == 2:
                    raise
        xdotool("windowfocus", "--sync", question, "key", "--clearmodifiers", "y")
        done = wait_for("the closing message", lambda: [w for w in windows("^Morvane$") if w != main])[0]
        check(read(target) == invert(original), "the file handed over was not inverted")
        xdotool("windowfocus", "--sync", done, "key", "--clearmodifiers", "Return")
        os.kill(pid, signal.SIGTERM)
        wait_for("Morvane to end", lambda: not os.path.exists("/proc/%d" % pid))
        pid = None
    finally:
        if pid is not None and os.path.exists("/proc/%d" % pid):
            os.kill(pid, signal.SIGKILL)
        x.kill()


def main():
    if len(sys.argv) not in (5, 6):
        print(__doc__, file=sys.stderr)
        return 2
    build_dir, app_id, version = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    sizes = [int(s) for s in sys.argv[4].split(";")]

    def test(work):
        deb = os.path.abspath(sys.argv[5]) if len(sys.argv) == 6 else make_package(build_dir, os.path.join(work, "out"))
        root = os.path.join(work, "root")
        subprocess.run(["dpkg", "-x", deb, root], check=True)
        check_contents(root, app_id, sizes)
        check_control(deb, version)
        check_changelog(root, version)
        check_lintian(deb)
        check_cli(root, version)
        open_with(root, work, app_id)

    return run_in_scratch("morvane-package-", test, (Failure, subprocess.CalledProcessError))


if __name__ == "__main__":
    sys.exit(main())
