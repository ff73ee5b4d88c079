#!/usr/bin/python3
"""The real program on a private display, driven from outside the way a
user, the desktop and the system would: clicks and keys, close requests as
the window manager or compositor sends them, signals, the display dying, and
logind on a private system bus. The display is a private Xvfb with no
window manager (x11, clicks and keys through xdotool), or a headless sway
with Qt on its Wayland platform (wayland: buttons pressed over AT-SPI, keys
typed by wtype, windows found in sway's tree).

Usage: desktop_test.py PROGRAM CASE [x11|wayland]   (CASE names one entry of CASES)
"""

import atexit
import ctypes
import glob
import json
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from typing import NamedTuple

from reference import (CHUNK, SANITIZER_MARKS, Failure, check, has_note, held_at, invert, pattern, read, run_in_scratch,
                       scratch_keeps_notes, wait_until_stopped, write, xor)


class Control(NamedTuple):
    """Where a button stands (client coordinates, from the form table; the
    window has no frame on a screen without a window manager), and how a
    screen reader finds it: its name, and which of the buttons so named."""
    x: int
    y: int
    name: str
    index: int = 0


LOAD_TARGET = Control(248 + 37, 24 + 12, "Load", 0)
INVERT = Control(8 + 37, 144 + 12, "Invert")
XOR = Control(168 + 37, 144 + 12, "XOR")
RC4 = Control(248 + 37, 144 + 12, "RC4")
LOAD_KEY = Control(248 + 37, 72 + 12, "Load", 1)

# The display a test runs on, from its command line.
DISPLAYS = ("x11", "wayland")
display_kind = "x11"


def first_difference(a, b):
    for k in range(0, min(len(a), len(b)), CHUNK):
        if a[k:k + CHUNK] != b[k:k + CHUNK]:
            return next(i for i in range(k, k + CHUNK) if a[i] != b[i])
    return min(len(a), len(b))


# How long anything the program is asked to do may take before a test calls
# it lost: far more than it needs even on a machine that other work keeps
# busy, and a sanitizer build at that.
PATIENCE = 60.0

# Where a run is held for a test that acts in the middle of it: ten chunks
# in, with hundreds still to come.
HOLD_AT = 10 * CHUNK


def wait_for(what, condition, timeout=PATIENCE, interval=0.01):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    raise Failure("timed out waiting for " + what)


class XServer:
    """A private Xvfb, with no window manager unless one is asked for: then
    openbox, with its stock settings, frames the windows."""

    def __init__(self, work=None, window_manager=False):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             # A server that resets when its last client leaves refuses the
             # next one for a moment.
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            piece = os.read(read_end, 16)
            check(piece, "Xvfb did not start")
            number += piece
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        x = wait_for("the X server on " + self.display, lambda: X11.connect(self.display), interval=0.05)
        x.close()
        self.window_manager = None
        if window_manager:
            try:
                self.start_openbox(work)
            except BaseException:
                self.kill()
                raise

    def start_openbox(self, work):
        # Its own home, so that no settings of the machine's user count and
        # nothing is written there.
        home = os.path.join(work, "openbox-home")
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ, DISPLAY=self.display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"))
        env.pop("XDG_CONFIG_DIRS", None)
        self.window_manager = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)

        def running():
            check(self.window_manager.poll() is None, "openbox ended at once")
            return "window id #" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                                   capture_output=True, text=True, timeout=PATIENCE).stdout
        wait_for("openbox to manage the screen", running, interval=0.05)

    def kill(self):
        if self.window_manager is not None and self.window_manager.poll() is None:
            self.window_manager.kill()
            self.window_manager.wait()
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("client", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class X11:
    """Just enough Xlib to send the window manager's close request."""

    def __init__(self, display):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.lib.XOpenDisplay(display.encode())
        check(self.dpy, "cannot open " + display)

    @staticmethod
    def connect(display):
        try:
            return X11(display)
        except Failure:
            return None

    def close_request(self, window):
        event = XEvent()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = self.lib.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = self.lib.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self.lib.XFlush(self.dpy)

    def close(self):
        self.lib.XCloseDisplay(self.dpy)


class Sway:
    """A headless sway with a seat: the compositor refuses to run as root,
    so it runs as nobody in a runtime folder of its own, whose socket the
    test, as root, still reaches. A headless seat has no keyboard until a
    client brings one; wtype brings one for each call and takes it away when
    it ends, which Qt takes as losing the focus, so one idle wtype keeps a
    keyboard there for the whole session. With csd, sway tells the program
    through xdg-decoration to draw its window's frame itself, as compositors
    without frames of their own (GNOME's among them) leave it to do."""

    def __init__(self, csd=False):
        nobody = pwd.getpwnam("nobody")
        self.runtime = tempfile.mkdtemp(prefix="morvane-sway-")
        os.chown(self.runtime, nobody.pw_uid, nobody.pw_gid)
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as f:
            f.write("xwayland disable\noutput HEADLESS-1 resolution 1280x1024\n")
            if csd:
                f.write('for_window [app_id="org.morvane.Morvane"] border csd\n')
        os.chmod(config, 0o644)
        env = {"PATH": os.environ["PATH"], "HOME": self.runtime, "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        self.log_path = os.path.join(self.runtime, "sway.log")
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(
                ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid, "--clear-groups",
                 "sway", "-c", config], env=env, stdout=log, stderr=log, start_new_session=True)
        self.keyboard = self.pointer = None
        try:
            def sockets():
                check(self.proc.poll() is None, "sway ended at once:\n" + self.log())
                wayland = [p for p in glob.glob(os.path.join(self.runtime, "wayland-*")) if not p.endswith(".lock")]
                ipc = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
                return (wayland[0], ipc[0]) if wayland and ipc else None
            self.socket, self.ipc = wait_for("sway's sockets", sockets)
            self.display = self.socket
            self.keyboard = subprocess.Popen(["wtype", "-s", "100000000"], env=self.client_env(),
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for("the seat's keyboard", lambda: any(
                device["type"] == "keyboard" for seat in self.msg("-t", "get_seats") for device in seat["devices"]))
            if csd:
                self.add_pointer()
        except BaseException:
            self.kill()
            raise

    def add_pointer(self):
        """A virtual pointer on the seat, kept until the session ends, so
        that the seat's cursor commands click into windows."""
        helper = os.environ.get("MORVANE_VIRTUAL_POINTER")
        check(helper, "MORVANE_VIRTUAL_POINTER names no pointer helper")
        self.pointer = subprocess.Popen([helper], env=self.client_env(), stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL)
        wait_for("the seat's pointer", lambda: self.pointer.poll() is None and any(
            device["type"] == "pointer" for seat in self.msg("-t", "get_seats") for device in seat["devices"]))

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def client_env(self):
        """What a client needs to find this compositor and no other
        display; the socket's full path needs no runtime folder."""
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env["WAYLAND_DISPLAY"] = self.socket
        return env

    def msg(self, *args):
        result = subprocess.run(["swaymsg", "-s", self.ipc, "-r"] + list(args), capture_output=True, text=True,
                                timeout=PATIENCE)
        return json.loads(result.stdout) if result.stdout.strip() else None

    def command(self, text):
        replies = self.msg(text)
        check(replies and all(r.get("success") for r in replies), "swaymsg %r: %r" % (text, replies))

    def windows(self):
        """Every window in sway's tree, bottom first on each workspace:
        floating windows stand in the order sway stacks them."""
        found = []

        def walk(node):
            if node.get("pid") is not None:
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.msg("-t", "get_tree"))
        return found

    def kill(self):
        if self.pointer is not None:
            if self.pointer.poll() is None:
                self.pointer.kill()
            self.pointer.wait()
            self.pointer.stdin.close()
        if self.keyboard is not None and self.keyboard.poll() is None:
            self.keyboard.kill()
            self.keyboard.wait()
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


class AccessibilityBus:
    """A desktop session's buses: a private session bus and the accessibility
    bus that at-spi-bus-launcher starts behind it. Everything started here
    shares one process group, which end() takes down."""

    def __init__(self, work):
        self.env = dict(os.environ)
        self.env["XDG_RUNTIME_DIR"] = os.path.join(work, "runtime")
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        # The launcher reads the desktop's accessibility setting; it must not
        # start dconf or write under the user's home for that.
        self.env["GSETTINGS_BACKEND"] = "memory"
        self.env.pop("DISPLAY", None)
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env,
                                    process_group=0)
        self.address = self.bus.stdout.readline().decode().strip()
        check(self.address, "the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        self.launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                         stdout=subprocess.DEVNULL, env=self.env, process_group=self.bus.pid)

    def end(self):
        try:
            os.killpg(self.bus.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.launcher.wait()
        self.bus.wait()
        self.bus.stdout.close()


# AT-SPI keeps the first accessibility bus it finds for the whole process,
# so a test process has one, started by its first session that needs it.
accessibility = None


def accessibility_bus(work):
    """The test's accessibility bus, and AT-SPI for Python talking to it."""
    global accessibility
    if accessibility is None:
        accessibility = AccessibilityBus(work)
        atexit.register(accessibility.end)
        # Atspi finds the accessibility bus through the session bus it
        # starts up with.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = accessibility.address
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    return accessibility, Atspi


def accessible_app(atspi, pid):
    """The process's application on the accessibility bus, or None."""
    desktop = atspi.get_desktop(0)
    for k in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(k)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def accessible_window(atspi, pid, name="Morvane"):
    """The program's window of that name on the accessibility bus, or None."""
    app = accessible_app(atspi, pid)
    if app is None:
        return None
    for w in range(app.get_child_count()):
        window = app.get_child_at_index(w)
        if window is not None and window.get_name() == name and window.get_child_count() > 0:
            return window
    return None


class Session:
    """One start of the program on its own screen, in a scratch folder."""

    def __init__(self, program, work, args, env=None, cwd=None, hold=None, framed=False):
        """hold: the file whose run stops itself at HOLD_AT bytes, for
        start_run to find it there. framed: the window gets a frame, from
        openbox on X11 and from the program itself on Wayland."""
        self.work = work
        self.wayland = display_kind == "wayland"
        # The title of every window seen on Wayland, by sway's id.
        self.titles = {}
        if self.wayland:
            self.x = Sway(csd=framed)
            self.env = self.x.client_env()
            # Qt would pick Wayland by itself here; asked outright, it cannot
            # fall back to X11 unseen.
            self.env["QT_QPA_PLATFORM"] = "wayland"
            bus, self.atspi = accessibility_bus(work)
            self.env.update({"DBUS_SESSION_BUS_ADDRESS": bus.address, "GSETTINGS_BACKEND": "memory",
                             "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        else:
            self.x = XServer(work, window_manager=framed)
            self.env = dict(os.environ)
            self.env.pop("QT_QPA_PLATFORM", None)
            self.env["DISPLAY"] = self.x.display
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env["XDG_RUNTIME_DIR"] = runtime
        # No system bus unless a case brings its own: the program must go on
        # without one.
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + os.path.join(work, "no-system-bus")
        # A desktop session has its bus; without one, libdbus would start a
        # bus of its own for Qt and note its address under the home folder.
        if not self.wayland:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(work, "no-session-bus")
        if env:
            self.env.update(env)
        self.stderr_path = os.path.join(work, "stderr.txt")
        self.stderr = open(self.stderr_path, "wb")
        # Only the program is held, not the tools that drive it.
        program_env = held_at(hold, HOLD_AT, self.env) if hold else self.env
        self.proc = subprocess.Popen([program] + args, env=program_env, cwd=cwd or work,
                                     stdout=self.stderr, stderr=self.stderr)
        try:
            self.main = self.window_named("Morvane")
            if self.wayland:
                self.check_on_wayland()
        except BaseException:
            self.end()
            raise

    def check_on_wayland(self):
        with open("/proc/%d/maps" % self.proc.pid) as f:
            check("libqwayland-generic.so" in f.read(), "the program did not load Qt's Wayland platform")
        shells = [w.get("shell") for w in self.x.windows() if w["id"] == self.main]
        check(shells == ["xdg_shell"], "the window is no xdg_shell toplevel of sway's: %r" % shells)

    def xdotool(self, *args):
        result = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                                capture_output=True, text=True, timeout=PATIENCE)
        return result.stdout.split()

    def sway_windows(self):
        """The program's windows that sway shows, bottom first."""
        return [w for w in self.x.windows() if w["pid"] == self.proc.pid and w.get("visible")]

    def visible_windows(self, name):
        if self.wayland:
            found = [w for w in self.sway_windows() if re.search(name, w.get("name") or "")]
            self.titles.update((w["id"], w.get("name")) for w in found)
            return [w["id"] for w in found]
        return [int(w) for w in self.xdotool("search", "--all", "--onlyvisible", "--pid", self.proc.pid, "--name", name)]

    def window_named(self, name, other_than=()):
        def found():
            if self.proc.poll() is not None:
                raise Failure("the program ended early, status %d\n%s" % (self.proc.returncode, self.errors()))
            windows = [w for w in self.visible_windows("^%s$" % name) if w not in other_than]
            return windows[0] if windows else None
        return wait_for("a window named " + name, found)

    def click(self, control):
        """Presses a button of the main window: a click on X11, and on
        Wayland, where the headless seat has no pointer, the button's own
        action as a screen reader presses it."""
        if not self.wayland:
            self.xdotool("mousemove", "--window", self.main, control.x, control.y, "click", 1)
            return

        def button():
            window = accessible_window(self.atspi, self.proc.pid)
            named = [window.get_child_at_index(k) for k in range(window.get_child_count())] if window else []
            named = [b for b in named if b.get_role_name() == "push button" and b.get_name() == control.name]
            return named[control.index] if len(named) > control.index else None
        wait_for("the %s button on the accessibility bus" % control.name, button, interval=0.1).do_action(0)

    def wtype(self, *args):
        env = {k: v for k, v in self.env.items() if k != "WAYLAND_DEBUG"}
        subprocess.run(["wtype"] + [str(a) for a in args], env=env, check=True, timeout=PATIENCE)

    def focus(self, window):
        """Gives a window the keyboard on Wayland. The program maps a box
        anew when the compositor hands its window the keyboard, and sway then
        lists the box under a new id: a window gone is looked for again by
        its title."""
        if not self.wayland:
            return

        def focused():
            mine = self.sway_windows()
            now = [w for w in mine if w["id"] == window] or [
                w for w in mine if w["id"] != self.main and w.get("name") == self.titles.get(window)]
            if not now:
                return False
            if now[-1].get("focused"):
                return True
            # The window may go between the look and the command.
            self.x.msg("[con_id=%d] focus" % now[-1]["id"])
            return False
        wait_for("the focus on the window", focused, interval=0.05)

    def keys(self, window, *keys):
        if self.wayland:
            self.focus(window)
            self.wtype(*[a for key in keys for a in ("-k", key)])
        else:
            self.xdotool("windowfocus", "--sync", window, "key", "--clearmodifiers", *keys)

    def type(self, window, text):
        if self.wayland:
            self.focus(window)
            self.wtype("-d", 2, text)
        else:
            self.xdotool("windowfocus", "--sync", window, "type", "--delay", 2, text)

    def load(self, button, path):
        """Chooses a file with a Load button by typing its name into the dialog."""
        self.click(button)
        dialog = self.window_named(".*", other_than=(self.main,))
        self.type(dialog, path)
        self.keys(dialog, "Return")
        wait_for("the dialog to close", lambda: dialog not in self.visible_windows(".*"))

    def ask(self, button):
        """Presses a command button and returns its "Proceed?" box. A click
        can be lost while the window is still coming back from a dialog that
        has just closed (seen once in a loaded CI run); the box blocks the
        window, so pressing again can never start a second command."""
        for _ in range(3):
            self.click(button)
            try:
                return wait_for("the question", lambda: self.visible_windows("^Tesmody$"), timeout=10)[0]
            except Failure:
                if self.proc.poll() is not None:
                    raise
        return self.window_named("Tesmody")

    def confirm(self):
        # The box answers Yes to its mnemonic letter.
        self.keys(self.window_named("Tesmody"), "y")

    def wait_for_closing_message(self):
        return self.window_named("Morvane", other_than=(self.main,))

    def close_request(self, window=None):
        if self.wayland:
            self.x.command("[con_id=%d] kill" % (window or self.main))
            return
        x = X11(self.x.display)
        x.close_request(window or self.main)
        x.close()

    def resume(self):
        self.proc.send_signal(signal.SIGCONT)

    def wait(self, timeout=120):
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failure("the program did not end")
        return status

    def errors(self):
        if not self.stderr.closed:
            self.stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def end(self):
        if self.wayland and sys.exc_info()[0] is not None and self.x.proc.poll() is None:
            # What sway showed when the case failed, for a failure seen once.
            try:
                print("sway's windows at the failure: %r" % [
                    (w["id"], w.get("name"), w.get("visible"), w.get("focused")) for w in self.x.windows()],
                    file=sys.stderr)
            except Exception as e:
                print("sway's windows unknown: %s" % e, file=sys.stderr)
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.x.kill()
        self.stderr.close()


def expect_clean_end(session, status, expected_status=0):
    errors = session.errors()
    check(status >= 0, "the program died of signal %d\n%s" % (-status, errors))
    for mark in SANITIZER_MARKS:
        check(mark not in errors, "sanitizer report:\n" + errors)
    if expected_status is not None:
        check(status == expected_status, "exit status %d, expected %d\n%s" % (status, expected_status, errors))


def head_changed(path, original):
    with open(path, "rb") as f:
        return f.read(16) != original[:16]


def tail_unchanged(path, original):
    with open(path, "rb") as f:
        f.seek(len(original) - CHUNK)
        return f.read() == original[-CHUNK:]


def start_run(session, button, path, original):
    """Presses a command, confirms it and returns once the run is held
    HOLD_AT bytes in (the session was started with hold=path), its last
    chunk still untouched; the caller resumes it."""
    session.ask(button)
    session.confirm()
    wait_until_stopped(session.proc, timeout=PATIENCE)
    check(head_changed(path, original) and tail_unchanged(path, original), "the run was not held in the middle")


def run_and_close(session, button):
    """Runs a command to its closing message, answers it and closes the
    window; the program must then end cleanly."""
    session.ask(button)
    session.confirm()
    session.keys(session.wait_for_closing_message(), "Return")
    session.close_request()
    expect_clean_end(session, session.wait(timeout=PATIENCE))


# --- Termination signals ---------------------------------------------------

SIGNALS = {"TERM": signal.SIGTERM, "HUP": signal.SIGHUP, "INT": signal.SIGINT}


def signal_during_run(program, work, name, command):
    """A termination signal in the middle of a run, and a second one after
    it: the run finishes the whole file and the program ends with 0."""
    target = os.path.join(work, "target.bin")
    key = os.path.join(work, "key.bin")
    original = pattern(600 * CHUNK + 77, 3)
    write(target, original)
    if command == "xor":
        key_bytes = pattern(len(original), 101)
        write(key, key_bytes)
        expected = xor(original, key_bytes)
    else:
        expected = invert(original)
    session = Session(program, work, [target], hold=target)
    try:
        if command == "xor":
            session.load(LOAD_KEY, key)
            start_run(session, XOR, target, original)
        else:
            start_run(session, INVERT, target, original)
        # The signal waits while the run is held, and arrives the moment it
        # goes on. A second one a little later may find the first still
        # being handled or the program already gone; neither may change the
        # outcome.
        session.proc.send_signal(SIGNALS[name])
        session.resume()
        time.sleep(0.05)
        if session.proc.poll() is None:
            session.proc.send_signal(SIGNALS[name])
        status = session.wait()
        expect_clean_end(session, status)
        result = read(target)
        check(len(result) == len(original), "the file changed its size")
        if result != expected:
            raise Failure("the run was cut short: first wrong byte at %d" % first_difference(result, expected))
    finally:
        session.end()


def signal_outside_run(program, work, name, moment):
    """Outside a run a signal closes the program as the close box does; a
    pending "Proceed?" counts as not confirmed."""
    target = os.path.join(work, "target.bin")
    original = pattern(4 * CHUNK, 9)
    write(target, original)
    session = Session(program, work, [target])
    try:
        if moment == "question":
            session.click(INVERT)
            session.window_named("Tesmody")
        else:
            time.sleep(0.2)
        session.proc.send_signal(SIGNALS[name])
        status = session.wait(timeout=PATIENCE)
        expect_clean_end(session, status)
        check(read(target) == original, "the file was changed")
    finally:
        session.end()


# --- The display going away ------------------------------------------------

def display_lost_during_run(program, work):
    """The X server dies in the middle of Invert: no crash, and the file is
    transformed up to a chunk boundary, or all of it."""
    target = os.path.join(work, "target.bin")
    original = pattern(600 * CHUNK + 77, 5)
    write(target, original)
    expected = invert(original)
    session = Session(program, work, [target], hold=target)
    try:
        start_run(session, INVERT, target, original)
        session.x.kill()
        session.resume()
        status = session.wait()
        # Qt reports a lost display with status 1; what matters is how it ends.
        expect_clean_end(session, status, expected_status=None)
        result = read(target)
        check(len(result) == len(original), "the file changed its size")
        done = 0
        while done < len(result) and result[done:done + CHUNK] == expected[done:done + CHUNK]:
            done += CHUNK
        done = min(done, len(result))
        check(result[done:] == original[done:],
              "the file is neither transformed nor original from byte %d on" % done)
        print("display lost: %d of %d bytes transformed, exit status %d" % (done, len(result), status))
    finally:
        session.end()


# --- A run that dies -------------------------------------------------------

def died_during_run(program, work, how):
    """The program killed outright, or its display killed, in the middle of
    Invert: started again, the window finishes the file from where it
    stopped, to the bytes of an unbroken run."""
    target = os.path.join(work, "target.bin")
    original = pattern(600 * CHUNK + 77, 23)
    write(target, original)
    scratch_keeps_notes(work)
    session = Session(program, work, [target], hold=target)
    try:
        start_run(session, INVERT, target, original)
        if how == "kill":
            session.proc.kill()
        else:
            session.x.kill()
            session.resume()
        status = session.wait()
        if how != "kill":
            expect_clean_end(session, status, expected_status=None)
    finally:
        session.end()
    if not has_note(target):
        # The program saw its display go between two chunks and finished
        # the file itself.
        check(how == "display" and read(target) == invert(original), "no note left by a run that died")
        print("the run finished the file itself before it ended")
        return
    check(read(target) != invert(original), "the file was finished, yet its note is still there")

    session = Session(program, work, [target])
    try:
        session.ask(INVERT)
        session.confirm()
        session.keys(session.wait_for_closing_message(), "Return")
        session.close_request()
        expect_clean_end(session, session.wait(timeout=PATIENCE))
    finally:
        session.end()
    result = read(target)
    if result != invert(original):
        raise Failure("the finish is not an unbroken run: first wrong byte at %d" %
                      first_difference(result, invert(original)))
    check(not has_note(target), "the note outlived the finish")


def killed_at_closing_message(program, work):
    """The program killed while "Cipher completed" waits for the user (a
    logout, a crash, a power cut while nobody is at the desk): the file is
    done and carries no note, so nothing later takes it for a run to
    finish."""
    target = os.path.join(work, "target.bin")
    original = pattern(40 * CHUNK + 77, 29)
    write(target, original)
    scratch_keeps_notes(work)
    session = Session(program, work, [target])
    try:
        session.ask(INVERT)
        session.confirm()
        session.wait_for_closing_message()
        wait_for("the note to go while the message is open", lambda: not has_note(target))
        session.proc.kill()
        session.wait()
    finally:
        session.end()
    check(read(target) == invert(original), "the file is not the run's output")
    check(not has_note(target), "a note outlived the run")


def no_core_dump(program, work):
    """The window holds the RC4 password in its box for as long as it is
    open: SIGQUIT (Ctrl-\\ in the terminal that started it) ends it
    without a core dump, even where dumps are asked for."""
    import resource
    check(open("/proc/sys/kernel/core_pattern").read().strip() == "core",
          "this machine sends dumps elsewhere than a core file beside the program; cannot look for one")
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    session = Session(program, work, [])
    try:
        session.proc.send_signal(signal.SIGQUIT)
        status = session.wait()
    finally:
        session.end()
    check(status == -signal.SIGQUIT, "exit status %d, want the end of SIGQUIT" % status)
    cores = [name for name in os.listdir(work) if name.startswith("core")]
    check(not cores, "a core dump was written: %s" % cores)


# --- No settings -----------------------------------------------------------

def snapshot(root):
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            entries[os.path.relpath(path, root)] = (info.st_mode, info.st_size, info.st_mtime_ns)
    return entries


def no_settings_written(program, work):
    """A Load through the dialog, a run and a close leave the user's home
    and XDG folders as they were."""
    user = os.path.join(work, "user")
    home = os.path.join(user, "home")
    os.makedirs(home)
    env = {"HOME": home,
           "XDG_CONFIG_HOME": os.path.join(user, "config"),
           "XDG_CACHE_HOME": os.path.join(user, "cache"),
           "XDG_DATA_HOME": os.path.join(user, "data")}
    target = os.path.join(work, "chosen.bin")
    original = pattern(3 * CHUNK, 11)
    write(target, original)
    before = snapshot(user)
    session = Session(program, work, [], env=env)
    try:
        session.load(LOAD_TARGET, target)
        run_and_close(session, INVERT)
        check(read(target) == invert(original), "the run did not rewrite the chosen file")
    finally:
        session.end()
    after = snapshot(user)
    changed = sorted(path for path in set(before) | set(after) if before.get(path) != after.get(path))
    check(not changed, "written under the user's folders: " + ", ".join(changed))


# --- Boxes and dialogs belong to the window ---------------------------------

def transient_for(session, window):
    """The window an X11 window names as the one it belongs to, or None."""
    out = subprocess.run(["xprop", "-id", str(window), "WM_TRANSIENT_FOR"], env=session.env, capture_output=True,
                         text=True, timeout=PATIENCE).stdout
    found = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(found[1], 16) if found else None


def wayland_toplevels(log):
    """The xdg toplevels a client made, in order, from its WAYLAND_DEBUG
    log: each one's title and the index of its parent. Object numbers are
    used again once freed, so each is taken as what it names at the time."""
    made, current = [], {}
    for line in log.splitlines():
        new = re.search(r"-> xdg_surface@\d+\.get_toplevel\(new id xdg_toplevel@(\d+)\)", line)
        if new:
            current[new[1]] = len(made)
            made.append({"title": None, "parent": None})
            continue
        parent = re.search(r"-> xdg_toplevel@(\d+)\.set_parent\(xdg_toplevel@(\d+)\)", line)
        if parent:
            made[current[parent[1]]]["parent"] = current[parent[2]]
        title = re.search(r'-> xdg_toplevel@(\d+)\.set_title\("(.*)"\)', line)
        if title:
            made[current[title[1]]]["title"] = title[2]
    return made


def boxes_belong_to_the_window(program, work):
    """An error box (RC4 without a password), the Load dialog, "Proceed?"
    and the closing message each belong to the main window, so that the
    window manager or compositor keeps them above it as its dialogs: on X11
    each is transient for the main window, on Wayland each one's
    xdg_toplevel has the main window's as its parent."""
    target = os.path.join(work, "target.bin")
    original = pattern(3 * CHUNK, 29)
    write(target, original)
    session = Session(program, work, [], env={"WAYLAND_DEBUG": "client"} if display_kind == "wayland" else None)
    shown = []

    def belongs(window, what):
        shown.append(what)
        if not session.wayland:
            owner = transient_for(session, window)
            check(owner == session.main, "%s belongs to %r, not to the main window %r" % (what, owner, session.main))

    def closes(window):
        wait_for("the window to close", lambda: window not in session.visible_windows(".*"))
    try:
        session.click(RC4)
        refusal = session.window_named("Morvane", other_than=(session.main,))
        belongs(refusal, "the refusal of an empty password")
        session.keys(refusal, "Return")
        closes(refusal)
        session.click(LOAD_TARGET)
        dialog = session.window_named(".*", other_than=(session.main,))
        belongs(dialog, "the Load dialog")
        session.type(dialog, target)
        session.keys(dialog, "Return")
        closes(dialog)
        belongs(session.ask(INVERT), '"Proceed?"')
        session.confirm()
        done = session.wait_for_closing_message()
        belongs(done, "the closing message")
        session.keys(done, "Return")
        session.close_request()
        expect_clean_end(session, session.wait(timeout=PATIENCE))
        check(read(target) == invert(original), "the run did not rewrite the chosen file")
    finally:
        session.end()
    if session.wayland:
        made = wayland_toplevels(session.errors())
        check(made and made[0] == {"title": "Morvane", "parent": None}, "the first toplevel: %r" % made[:1])
        others = made[1:]
        check(len(others) >= len(shown), "%d toplevels for %d windows: %r" % (len(others), len(shown), made))
        orphans = [t for t in others if t["parent"] != 0]
        check(not orphans, "toplevels without the main window as parent: %r" % orphans)
        print("%d toplevels after the window's, each its child: %s" %
              (len(others), ", ".join(repr(t["title"]) for t in others)))


def question_stays_above_the_window(program, work):
    """A click on the main window while "Proceed?" is open, where sway
    raises the window clicked and gives it the keyboard: the question comes
    back above the window with the keyboard, and still answers."""
    target = os.path.join(work, "target.bin")
    original = pattern(2 * CHUNK, 31)
    write(target, original)
    session = Session(program, work, [target])
    try:
        check(session.wayland, "this case is about a Wayland compositor's stacking")
        session.ask(INVERT)

        def places():
            # By title: the box may have been mapped anew since.
            mine = {w["name"] if w["id"] != session.main else None: w["rect"]
                    for w in session.sway_windows()}
            return (mine[None], mine["Tesmody"]) if None in mine and "Tesmody" in mine else None
        main, box = wait_for("the window and the question", places)
        # In the window, below the question's lower edge.
        at = (main["x"] + 20, main["y"] + main["height"] - 8)
        check(not (box["x"] <= at[0] < box["x"] + box["width"] and box["y"] <= at[1] < box["y"] + box["height"]),
              "the question covers the whole window: %r over %r" % (box, main))
        session.x.command("seat seat0 cursor set %d %d" % at)
        session.x.command("seat seat0 cursor press button1")
        session.x.command("seat seat0 cursor release button1")

        def question_on_top():
            mine = session.sway_windows()
            return mine[-1] if mine and mine[-1]["name"] == "Tesmody" and mine[-1].get("focused") else None
        question = wait_for('"Proceed?" above the window with the keyboard', question_on_top)["id"]
        session.keys(question, "n")
        session.keys(session.wait_for_closing_message(), "Return")
        session.close_request()
        expect_clean_end(session, session.wait(timeout=PATIENCE))
        check(read(target) == original, "No did not leave the file alone")
    finally:
        session.end()


# --- The window's frame ------------------------------------------------------

# The main window's client area, from the form table.
CLIENT_SIZE = (343, 223)


def frame_offers_close_only(program, work):
    """The frame lets the window be closed and moved, and neither maximised
    nor resized. On X11 openbox frames it and says what it allows; the
    minimise button it keeps on every normal window, whatever the window
    asks. On Wayland, where the program draws the frame itself, every point
    of the title bar is clicked from the left: none asks the compositor to
    maximise, minimise or resize the window or changes its place or size,
    presses hand the compositor a move, and the click that ends the program
    is the close box's, on the right, with a clean exit."""
    if display_kind == "wayland":
        title_bar_clicks(program, work)
        return
    session = Session(program, work, [], framed=True)
    try:
        def allowed():
            out = subprocess.run(["xprop", "-id", str(session.main), "_NET_WM_ALLOWED_ACTIONS"], env=session.env,
                                 capture_output=True, text=True, timeout=PATIENCE).stdout
            return set(re.findall(r"_NET_WM_ACTION_\w+", out))
        actions = wait_for("openbox to say what the window allows", allowed)
        missing = {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE"} - actions
        extra = actions & {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"}
        check(not missing and not extra, "openbox allows %s; missing %s, beyond the form %s" %
              (sorted(actions), sorted(missing), sorted(extra)))
        session.close_request()
        expect_clean_end(session, session.wait(timeout=PATIENCE))
    finally:
        session.end()


def title_bar_clicks(program, work):
    session = Session(program, work, [], env={"WAYLAND_DEBUG": "client"}, framed=True)
    try:
        def rect():
            found = [w["rect"] for w in session.x.windows() if w["id"] == session.main]
            return found[0] if found else None

        # The frame's sides and bottom are taken as equally wide, the title
        # bar as the rest above the client area.
        frame = wait_for("the program's own frame around the window",
                         lambda: rect() if rect() and rect()["height"] > CLIENT_SIZE[1] else None)
        side = (frame["width"] - CLIENT_SIZE[0]) // 2
        title = frame["height"] - CLIENT_SIZE[1] - side
        check(title >= 10, "no title bar in %r" % frame)
        print("frame %r, title bar %d pixels high" % (frame, title))
        replies = open(session.stderr_path, "rb")
        released = 0

        def releases_seen():
            nonlocal released
            released += len(re.findall(rb"wl_pointer@\d+\.button\(\d+, \d+, 272, 0\)", replies.read()))
            return released
        clicks, closed_at = 0, None
        for x in range(frame["x"] + 1, frame["x"] + frame["width"] - 1, 4):
            for y in (frame["y"] + 1, frame["y"] + title // 2, frame["y"] + title - 2):
                session.x.command("seat seat0 cursor set %d %d; seat seat0 cursor press button1; "
                                  "seat seat0 cursor release button1" % (x, y))
                clicks += 1
                # The program has the click once its release is in the log.
                # The window's end shows at that click or, handled late, at
                # one a few pixels further right.
                wait_for("the program to get click %d" % clicks,
                         lambda: releases_seen() >= clicks or session.proc.poll() is not None)
                now = rect()
                if session.proc.poll() is not None or now is None:
                    closed_at = (x, y)
                    break
                check(now == frame, "a click at %d,%d moved the window from %r to %r" % (x, y, frame, now))
            if closed_at:
                break
        replies.close()
        check(closed_at is not None, "no click on the title bar closed the window")
        check(closed_at[0] > frame["x"] + frame["width"] // 2,
              "a click at %d,%d, in the title bar's left half, closed the window" % closed_at)
        expect_clean_end(session, session.wait(timeout=PATIENCE))
        print("%d clicks; the one at %d,%d closed the window" % (clicks, closed_at[0], closed_at[1]))
    finally:
        session.end()
    log = session.errors()
    asked = re.findall(r"-> xdg_toplevel@\d+\.(set_maximized|set_minimized|set_fullscreen|resize)\(", log)
    check(not asked, "the frame asked the compositor for: %s" % ", ".join(sorted(set(asked))))
    # The window moves where the compositor takes it: a press on the title
    # bar hands it the move.
    check(re.search(r"-> xdg_toplevel@\d+\.move\(", log), "no press on the title bar asked for a move")


# --- The command line ------------------------------------------------------

ARGUMENT_CASES = {
    "reverse": ["-reverse"],
    "style": ["-style", "fusion"],
    "platform": ["-platform", "offscreen", "data.bin"],
}


def first_argument_is_the_target(program, work, case):
    """Arguments that Qt would take as its own options: the first is the
    target, as typed, and Qt acts on none of them."""
    arguments = ARGUMENT_CASES[case]
    files = {}
    for name in ["-reverse", "-style", "fusion", "-platform", "offscreen", "data.bin"]:
        files[name] = pattern(CHUNK + len(name), len(name))
        write(os.path.join(work, name), files[name])
    session = Session(program, work, arguments)
    try:
        run_and_close(session, INVERT)
    finally:
        session.end()
    for name, data in files.items():
        wanted = invert(data) if name == arguments[0] else data
        check(read(os.path.join(work, name)) == wanted,
              "%s was %s" % (name, "left alone" if name == arguments[0] else "rewritten"))


# --- Close request during XOR ------------------------------------------------

def close_request_during_xor(program, work):
    """The window manager's close request in the middle of XOR waits for the
    run: the whole file is rewritten, then the program ends."""
    target = os.path.join(work, "target.bin")
    key = os.path.join(work, "key.bin")
    original = pattern(600 * CHUNK + 77, 13)
    key_bytes = pattern(len(original), 201)
    write(target, original)
    write(key, key_bytes)
    session = Session(program, work, [target], hold=target)
    try:
        session.load(LOAD_KEY, key)
        start_run(session, XOR, target, original)
        # Queued on the program's connection while the run is held, read as
        # soon as the run lets the system's messages through.
        session.close_request()
        session.resume()
        status = session.wait(timeout=PATIENCE)
        expect_clean_end(session, status)
        check(read(target) == xor(original, key_bytes), "the run was cut short")
    finally:
        session.end()


# --- A run of morvane-cli on the same file -----------------------------------

BUSY = "Another run is rewriting this file. Nothing was changed."
KEY_BUSY = "Another run is rewriting the key file. Nothing was changed."


def command_line_beside(program):
    """morvane-cli, built and installed beside the window's program."""
    cli = os.path.join(os.path.dirname(program), "morvane-cli")
    check(os.access(cli, os.X_OK), "no morvane-cli beside %s" % program)
    return cli


def box_texts(atspi, pid):
    """What the boxes the program shows say, as a screen reader reads them:
    the text of each label in each alert or dialog."""
    app = accessible_app(atspi, pid)
    texts = []
    for w in range(app.get_child_count() if app else 0):
        window = app.get_child_at_index(w)
        if window is None or window.get_role_name() not in ("alert", "dialog"):
            continue
        for k in range(window.get_child_count()):
            child = window.get_child_at_index(k)
            if child is not None and child.get_role_name() == "label" and child.get_name():
                texts.append(child.get_name())
    return texts


def press_for_box(session, button, where):
    """Presses a command button that is to answer with a box of the
    window's own, not "Proceed?", and returns the box. Pressed again if no
    window comes, as ask() does: either one blocks the window, so a second
    press cannot start anything."""
    def shown():
        return [w for w in session.visible_windows("^(Morvane|Tesmody)$") if w != session.main]
    for _ in range(3):
        session.click(button)
        try:
            wait_for("a box", shown, timeout=10)
            break
        except Failure:
            if session.proc.poll() is not None:
                raise
    check(not session.visible_windows("^Tesmody$"), "%s: \"Proceed?\" was asked" % where)
    return session.window_named("Morvane", other_than=(session.main,))


def readable_session(program, work, args, hold=None):
    """A session whose boxes can be read over AT-SPI, on either display."""
    bus, atspi = accessibility_bus(work)
    session = Session(program, work, args, hold=hold,
                      env={"DBUS_SESSION_BUS_ADDRESS": bus.address, "GSETTINGS_BACKEND": "memory",
                           "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
    return session, atspi


def window_refused_beside_command_line(program, work):
    """While morvane-cli rewrites a file, held mid-run, the window is
    refused on it before "Proceed?", as the target of Invert or the key file
    of XOR, with nothing changed; let go, the command line completes, and
    each file ends as that run alone leaves it."""
    cli = command_line_beside(program)
    target = os.path.join(work, "target.bin")
    other = os.path.join(work, "other.bin")
    original = pattern(40 * CHUNK + 77, 37)
    other_original = pattern(len(original), 39)
    rows = [
        # what the window has loaded, its command, what it says
        ([target], None, INVERT, BUSY, "Invert of the file morvane-cli holds"),
        ([other], target, XOR, KEY_BUSY, "XOR with the file morvane-cli holds as the key file"),
    ]
    for args, key, button, said, where in rows:
        write(target, original)
        write(other, other_original)
        held = subprocess.Popen([cli, "invert", "--yes", target], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=held_at(target, HOLD_AT))
        try:
            wait_until_stopped(held)
            midway = read(target)
            check(head_changed(target, original) and tail_unchanged(target, original),
                  "%s: morvane-cli was not held in the middle" % where)
            session, atspi = readable_session(program, work, args)
            try:
                if key:
                    session.load(LOAD_KEY, key)
                box = press_for_box(session, button, where)
                texts = wait_for("the box's text", lambda: box_texts(atspi, session.proc.pid))
                check(texts == [said], "%s: the box says %r" % (where, texts))
                session.keys(box, "Return")
                wait_for("the box to close", lambda: box not in session.visible_windows(".*"))
                check(read(target) == midway and read(other) == other_original, "%s: the window changed a file" % where)
                session.close_request()
                expect_clean_end(session, session.wait(timeout=PATIENCE))
            finally:
                session.end()
        finally:
            held.send_signal(signal.SIGCONT)
            _, err = held.communicate(timeout=PATIENCE)
        err = err.decode(errors="replace")
        check(held.returncode == 0 and "Cipher completed" in err and not any(m in err for m in SANITIZER_MARKS),
              "%s: morvane-cli: exit %d, %s" % (where, held.returncode, err))
        check(read(target) == invert(original) and read(other) == other_original,
              "%s: the files are not as morvane-cli's run alone leaves them" % where)


def command_line_refused_beside_window(program, work):
    """While the window's run rewrites a file, held mid-run, as the target
    of Invert or the key file of XOR, morvane-cli invert on it is refused
    with exit 3 and nothing changed; the window's run then completes, and
    each file ends as that run alone leaves it."""
    cli = command_line_beside(program)
    target = os.path.join(work, "target.bin")
    key = os.path.join(work, "key.bin")
    original = pattern(600 * CHUNK + 77, 41)
    key_original = pattern(len(original), 43)
    rows = [
        # the window's command, the file morvane-cli is run on, what the window's run leaves
        (INVERT, target, {target: invert(original), key: key_original}),
        (XOR, key, {target: xor(original, key_original), key: key_original}),
    ]
    for button, contested, after in rows:
        where = "morvane-cli invert on %s during the window's %s" % (os.path.basename(contested), button.name)
        write(target, original)
        write(key, key_original)
        session = Session(program, work, [target], hold=target)
        try:
            if button == XOR:
                session.load(LOAD_KEY, key)
            start_run(session, button, target, original)
            midway = read(contested)
            result = subprocess.run([cli, "invert", "--yes", contested], capture_output=True, text=True,
                                    timeout=PATIENCE)
            check(result.returncode == 3 and "%s: %s" % (contested, BUSY) in result.stderr and
                  not any(m in result.stderr for m in SANITIZER_MARKS),
                  "%s: exit %d, %s" % (where, result.returncode, result.stderr))
            check(read(contested) == midway, "%s: morvane-cli changed the file" % where)
            session.resume()
            session.keys(session.wait_for_closing_message(), "Return")
            session.close_request()
            expect_clean_end(session, session.wait(timeout=PATIENCE))
        finally:
            session.end()
        for name, expected in after.items():
            check(read(name) == expected, "%s: %s is not as the window's run alone leaves it" % (where, name))


# --- The session's end waits for a run -----------------------------------------

def inhibitor_held_during_run(program, work):
    """While a run rewrites the file, logind holds a "block" inhibitor for
    shutdown and sleep with the program's reason; it is gone by the time the
    closing message asks for the user."""
    import dbus
    import dbusmock

    bus_env_before = os.environ.get("DBUS_SYSTEM_BUS_ADDRESS")
    # The bus's configuration folder goes into the test's own, which is
    # removed at the end; dbusmock would leave it in /tmp.
    tempdir_before = tempfile.tempdir
    tempfile.tempdir = work
    dbusmock.DBusTestCase.start_system_bus()
    tempfile.tempdir = tempdir_before
    mock_log = open(os.path.join(work, "logind.txt"), "wb")
    logind, manager = dbusmock.DBusTestCase.spawn_server_template("logind", {}, stdout=mock_log, system_bus=True)
    target = os.path.join(work, "target.bin")
    original = pattern(600 * CHUNK + 77, 17)
    write(target, original)
    session = None

    def inhibitors():
        return [tuple(str(v) for v in row[:4])
                for row in manager.ListInhibitors(dbus_interface="org.freedesktop.login1.Manager")]
    try:
        session = Session(program, work, [target],
                          env={"DBUS_SYSTEM_BUS_ADDRESS": os.environ["DBUS_SYSTEM_BUS_ADDRESS"]}, hold=target)
        check(inhibitors() == [], "an inhibitor before any run")
        start_run(session, INVERT, target, original)
        held = inhibitors()
        check(held == [("shutdown:sleep", "Morvane", "Morvane is rewriting a file; wait until it ends", "block")],
              "inhibitors during the run: %r" % held)
        session.resume()
        # The file is done once the closing message is up, which may wait
        # for the user for ever: shutdown must not wait with it.
        box = session.wait_for_closing_message()
        wait_for("the inhibitor to go while the closing message is up", lambda: inhibitors() == [])
        session.keys(box, "Return")
        session.close_request()
        expect_clean_end(session, session.wait(timeout=PATIENCE))
        check(read(target) == invert(original), "the run did not finish")
    finally:
        if session is not None:
            session.end()
        logind.terminate()
        logind.wait()
        mock_log.close()
        dbusmock.DBusTestCase.stop_dbus(dbusmock.DBusTestCase.system_bus_pid)
        if bus_env_before is None:
            os.environ.pop("DBUS_SYSTEM_BUS_ADDRESS", None)
        else:
            os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = bus_env_before


# --- The launcher entry's progress ------------------------------------------

LAUNCHER_ENTRY = "com.canonical.Unity.LauncherEntry"
APP_URI = "application://org.morvane.Morvane.desktop"


def launcher_entry_progress(program, work):
    """During a run the launcher entry hears the progress on the session bus:
    shown from the start, rising to the whole file, and taken away by the
    time the closing message asks for the user."""
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib
    import dbusmock

    bus_env_before = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
    tempdir_before = tempfile.tempdir
    tempfile.tempdir = work
    dbusmock.DBusTestCase.start_session_bus()
    tempfile.tempdir = tempdir_before
    address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    listener = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    updates = []
    listener.signal_subscribe(None, LAUNCHER_ENTRY, "Update", None, None, Gio.DBusSignalFlags.NONE,
                              lambda _c, _sender, path, _iface, _name, args: updates.append((path, args.unpack())))
    context = GLib.MainContext.default()

    def received():
        while context.pending():
            context.iteration(False)
        return updates

    target = os.path.join(work, "target.bin")
    original = pattern(600 * CHUNK + 77, 19)
    write(target, original)
    session = None
    try:
        session = Session(program, work, [target], env={"DBUS_SESSION_BUS_ADDRESS": address}, hold=target)
        start_run(session, INVERT, target, original)
        session.resume()
        wait_for("the first progress signal", lambda: received())
        box = session.wait_for_closing_message()
        wait_for("the progress to be taken away while the closing message is up",
                 lambda: received() and received()[-1][1][1].get("progress-visible") is False)
        session.keys(box, "Return")
        session.close_request()
        expect_clean_end(session, session.wait(timeout=PATIENCE))
        check(read(target) == invert(original), "the run did not finish")

        received()
        for path, (app, _) in updates:
            check(app == APP_URI, "signal for %r" % app)
            check(path.startswith("/"), "signal from %r" % path)
        shown = [properties for _, (_, properties) in updates[:-1]]
        check(all(p.get("progress-visible") is True for p in shown), "progress not visible while running")
        values = [p["progress"] for p in shown]
        check(values[0] == 0.0, "the progress starts at %r" % values[0])
        check(values[-1] == 1.0, "the progress ends at %r" % values[-1])
        check(all(a < b for a, b in zip(values, values[1:])), "the progress does not rise: %r" % values)
        # One value per chunk here: 601 chunks make 602 values at most.
        check(len(values) <= 602, "%d values for 601 chunks" % len(values))
        check(updates[-1][1][1] == {"progress-visible": False}, "the last signal: %r" % (updates[-1],))
        print("%d progress signals, then the clear" % len(values))
    finally:
        if session is not None:
            session.end()
        dbusmock.DBusTestCase.stop_dbus(dbusmock.DBusTestCase.session_bus_pid)
        if bus_env_before is None:
            os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
        else:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus_env_before


CASES = {}
for _name in SIGNALS:
    CASES["signal-during-invert-" + _name] = lambda p, w, n=_name: signal_during_run(p, w, n, "invert")
    CASES["signal-while-idle-" + _name] = lambda p, w, n=_name: signal_outside_run(p, w, n, "idle")
    CASES["signal-at-question-" + _name] = lambda p, w, n=_name: signal_outside_run(p, w, n, "question")
CASES["signal-during-xor-TERM"] = lambda p, w: signal_during_run(p, w, "TERM", "xor")
CASES["display-lost-during-run"] = display_lost_during_run
CASES["no-settings-written"] = no_settings_written
CASES["killed-during-run"] = lambda p, w: died_during_run(p, w, "kill")
CASES["display-killed-during-run"] = lambda p, w: died_during_run(p, w, "display")
CASES["killed-at-closing-message"] = killed_at_closing_message
CASES["no-core-dump"] = no_core_dump
for _case in ARGUMENT_CASES:
    CASES["first-argument-" + _case] = lambda p, w, c=_case: first_argument_is_the_target(p, w, c)
CASES["close-request-during-xor"] = close_request_during_xor
CASES["window-refused-beside-command-line"] = window_refused_beside_command_line
CASES["command-line-refused-beside-window"] = command_line_refused_beside_window
CASES["inhibitor-held-during-run"] = inhibitor_held_during_run
CASES["launcher-entry-progress"] = launcher_entry_progress
CASES["boxes-belong-to-the-window"] = boxes_belong_to_the_window
CASES["question-stays-above-the-window"] = question_stays_above_the_window
CASES["frame-offers-close-only"] = frame_offers_close_only


def main():
    global display_kind
    if len(sys.argv) not in (3, 4) or sys.argv[2] not in CASES or (len(sys.argv) == 4 and sys.argv[3] not in DISPLAYS):
        print(__doc__ + "\nCases: " + " ".join(sorted(CASES)), file=sys.stderr)
        return 2
    display_kind = sys.argv[3] if len(sys.argv) == 4 else "x11"
    program = os.path.abspath(sys.argv[1])
    return run_in_scratch("morvane-desktop-", lambda work: CASES[sys.argv[2]](program, work))


if __name__ == "__main__":
    sys.exit(main())
