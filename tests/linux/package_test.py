#!/usr/bin/python3
"""The Debian package as a user gets it: made by CPack from a build folder
(or given), unpacked into a scratch root, it holds every file a desktop needs,
its command line runs from there, it depends on the Qt libraries, and Debian's
lintian finds nothing wrong with it. Then the desktop's three ways to the
window: GLib's desktop-application machinery, the one behind menus and "Open
with", KIO's context menu of a file as Dolphin builds it from the service
menu, and the real Nemo's context menu with the package's action; each
hands the window a file whose name has blanks, quotes, a backslash, a
leading dash and letters beyond ASCII, and the window works on that file.

Usage: package_test.py BUILD_DIR APP_ID VERSION ICON_SIZES KDE_MENU [DEB]
  ICON_SIZES  the PNG sizes, separated by semicolons
  KDE_MENU    the kde_menu program built from tests/linux/kde_menu
"""

import ctypes
import glob
import gzip
import os
import re
import signal
import subprocess
import sys

from desktop_test import INVERT, PATIENCE, XServer, accessibility_bus, accessible_app, wait_for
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
                "share/kio/servicemenus/%s.desktop" % app_id,
                "share/nemo/actions/%s.nemo_action" % app_id,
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


def check_documents(root):
    """The README and the guide are installed, and every link between the
    installed documents leads to one of them."""
    doc = os.path.join(root, "usr/share/doc/morvane")
    for name in ("README.md", "docs/guide.md"):
        check(os.path.isfile(os.path.join(doc, name)), "the package lacks share/doc/morvane/" + name)
    dead = []
    for page in glob.glob(os.path.join(doc, "**", "*.md"), recursive=True):
        for target in re.findall(r"\]\(([^)\s#]+)", read(page).decode()):
            if not re.match(r"[a-z][a-z0-9+.-]*:", target) and \
                    not os.path.exists(os.path.join(os.path.dirname(page), target)):
                dead.append("%s -> %s" % (os.path.relpath(page, doc), target))
    check(not dead, "links between the installed documents that lead nowhere: " + ", ".join(dead))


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


# A name with everything a command line could mangle: a leading dash, blanks,
# both quotes, a backslash and letters beyond ASCII.
AWKWARD_NAME = "-a file, it's \"quoted\" \\ \u00fc \u65e5.bin"


def desktop_env(root, work, display):
    """This process's environment as a desktop session's, with only the
    scratch root's applications and nothing of the user's."""
    os.environ.pop("QT_QPA_PLATFORM", None)
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    os.environ.update({
        "DISPLAY": display,
        "XDG_DATA_DIRS": os.path.join(root, "usr/share"),
        "XDG_DATA_HOME": os.path.join(work, "data-home"),
        "XDG_CONFIG_HOME": os.path.join(work, "config-home"),
        "XDG_CONFIG_DIRS": os.path.join(work, "config-dirs"),
        "XDG_CACHE_HOME": os.path.join(work, "cache-home"),
        "XDG_RUNTIME_DIR": runtime,
        "PATH": os.path.join(root, "usr/bin") + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
        # No buses: neither GLib nor the program may need one.
        "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(work, "no-session-bus"),
        "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(work, "no-system-bus"),
    })


def file_to_open(work, case):
    """A file of three chunks and a ragged end under the awkward name, alone
    in a folder of its own, and its bytes."""
    folder = os.path.join(work, case)
    os.makedirs(folder)
    target = os.path.join(folder, AWKWARD_NAME)
    original = pattern(3 * 65536 + 5, 9)
    write(target, original)
    return target, original


def gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


def started_program(root):
    """The one process running the scratch root's morvane, once it runs it,
    and its arguments. Launchers may start it through a helper that becomes
    Morvane a moment later, or from a process of their own."""
    program = os.path.realpath(os.path.join(root, "usr/bin/morvane"))

    def found():
        running = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.readlink("/proc/%s/exe" % entry) != program:
                    continue
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    argv = f.read().split(b"\0")[:-1]
            except OSError:
                continue
            if argv:
                running.append((int(entry), argv))
        check(len(running) <= 1, "more than one Morvane started: %s" % running)
        return running[0] if running else None

    return wait_for("Morvane to start", found)


def xdotool(*args):
    """xdotool on the session's display; what it printed, word by word."""
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=PATIENCE).stdout.split()


def invert_in_window(pid, target, original, wm_class=None):
    """Inverts the target through the window of the started program, as a
    user would, then ends the program."""
    def windows(name):
        return [int(w) for w in xdotool("search", "--all", "--onlyvisible", "--pid", pid, "--name", name)]

    try:
        main = wait_for("the window", lambda: windows("^Morvane$"))[0]
        if wm_class is not None:
            got = window_class(os.environ["DISPLAY"], main)
            check(got == wm_class, "the window's class %s is not the entry's StartupWMClass %s" % (got, wm_class))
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
        wait_for("Morvane to end", lambda: gone(pid))
    finally:
        if not gone(pid):
            os.kill(pid, signal.SIGKILL)
            wait_for("Morvane to end", lambda: gone(pid))


def open_with(root, work, app_id):
    """Looks the program up and launches it with a file the way a file
    manager does, through GLib; the window must then invert that file."""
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

    target, original = file_to_open(work, "open-with")
    launched = []
    context = Gio.AppLaunchContext()
    context.connect("launched", lambda _c, _i, data: launched.append(data.unpack()["pid"]))
    check(info.launch([Gio.File.new_for_path(target)], context), "GLib could not launch Morvane")
    check(len(launched) == 1, "GLib reported %d processes" % len(launched))
    pid, argv = started_program(root)
    check(argv[1:] == [target.encode()], "Morvane was started with %s" % argv)
    invert_in_window(pid, target, original, info.get_startup_wm_class())


MENU_ENTRY = "Rewrite with Morvane"


def kde_service_menu(root, work, app_id, kde_menu):
    """The service menu as KIO reads it for Dolphin's context menu: offered
    with the icon for one file, not for two files or a folder; chosen, it
    starts the window on that file, which it then inverts."""
    target, original = file_to_open(work, "kde")
    other = os.path.join(work, "kde-other.bin")
    write(other, b"x")

    def entries(*paths):
        # KIO on a screen of its own making: the program it starts must find
        # the session's display, not a platform chosen for the menu.
        listed = subprocess.run([kde_menu, "-platform", "offscreen", "list"] + list(paths), capture_output=True,
                                text=True, timeout=PATIENCE)
        check(listed.returncode == 0, "kde_menu list ended with %d: %s" % (listed.returncode, listed.stderr))
        return [tuple(line.split("\t")) for line in listed.stdout.splitlines()]

    check((MENU_ENTRY, app_id) in entries(target),
          "KIO's menu for one file lacks %r with the icon %s: %s" % (MENU_ENTRY, app_id, entries(target)))
    for paths, what in (([target, other], "two files"), ([os.path.dirname(target)], "a folder")):
        check(MENU_ENTRY not in [text for text, *_ in entries(*paths)], "KIO offers %r for %s" % (MENU_ENTRY, what))

    log = os.path.join(work, "kde_menu.log")
    with open(log, "w") as errors:
        menu = subprocess.Popen([kde_menu, "-platform", "offscreen", "run", MENU_ENTRY, target],
                                stdout=subprocess.DEVNULL, stderr=errors)
    try:
        pid, argv = started_program(root)
    except Failure as failure:
        raise Failure("%s; KIO said:\n%s" % (failure, read(log).decode(errors="replace")))
    finally:
        menu.terminate()
        menu.wait(timeout=PATIENCE)
    check(argv[1:] == [target.encode()], "KIO started Morvane with %s" % argv)
    invert_in_window(pid, target, original)


def find_accessible(node, wanted, depth=0):
    if node is None or depth > 40:
        return None
    if wanted(node):
        return node
    for k in range(node.get_child_count()):
        found = find_accessible(node.get_child_at_index(k), wanted, depth + 1)
        if found is not None:
            return found
    return None


def nemo_action(root, work):
    """The real Nemo, on the folder of one file: the file selected and its
    context menu opened from the keyboard, the entry chosen; the window must
    then come up on that file and invert it."""
    target, original = file_to_open(work, "nemo")
    bus, atspi = accessibility_bus(work)
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.address, GSETTINGS_BACKEND="memory")
    folder = os.path.dirname(target)
    nemo = subprocess.Popen(["nemo", "--no-desktop", folder], env=env, stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(work, "nemo.log"), "w"), start_new_session=True)

    try:
        app = wait_for("Nemo on the accessibility bus", lambda: accessible_app(atspi, nemo.pid))
        wait_for("the file in Nemo's view", lambda: find_accessible(app, lambda n: n.get_name() == AWKWARD_NAME))
        window = wait_for("Nemo's window", lambda: xdotool("search", "--onlyvisible", "--pid", nemo.pid, "--name",
                                                           "^" + os.path.basename(folder) + "$"))[0]
        xdotool("windowfocus", "--sync", window, "key", "--clearmodifiers", "ctrl+a")
        xdotool("key", "--clearmodifiers", "shift+F10")
        entry = wait_for("%r in the context menu" % MENU_ENTRY, lambda: find_accessible(
            app, lambda n: n.get_role_name() == "menu item" and n.get_name() == MENU_ENTRY))
        # As a screen reader's user picks it: GTK reports no place for the
        # items of a menu on a screen without a window manager.
        check(entry.do_action(0), "the entry did not take its action")
        pid, argv = started_program(root)
        check(argv[1:] == [target.encode()], "Nemo started Morvane with %s" % argv)
        invert_in_window(pid, target, original)
    finally:
        os.killpg(nemo.pid, signal.SIGTERM)
        nemo.wait(timeout=PATIENCE)


def main():
    if len(sys.argv) not in (6, 7):
        print(__doc__, file=sys.stderr)
        return 2
    build_dir, app_id, version = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    sizes = [int(s) for s in sys.argv[4].split(";")]
    kde_menu = os.path.abspath(sys.argv[5])

    def test(work):
        deb = os.path.abspath(sys.argv[6]) if len(sys.argv) == 7 else make_package(build_dir, os.path.join(work, "out"))
        root = os.path.join(work, "root")
        subprocess.run(["dpkg", "-x", deb, root], check=True)
        check_contents(root, app_id, sizes)
        check_documents(root)
        check_control(deb, version)
        check_changelog(root, version)
        check_lintian(deb)
        check_cli(root, version)
        x = XServer()
        try:
            desktop_env(root, work, x.display)
            open_with(root, work, app_id)
            # The file managers and the accessibility bus need the system's
            # own data beside the scratch root's: the icon theme's index,
            # GSettings' schemas, Nemo's own files.
            os.environ["XDG_DATA_DIRS"] += os.pathsep + "/usr/share"
            kde_service_menu(root, work, app_id, kde_menu)
            nemo_action(root, work)
        finally:
            x.kill()

    return run_in_scratch("morvane-package-", test, (Failure, subprocess.CalledProcessError))


if __name__ == "__main__":
    sys.exit(main())
