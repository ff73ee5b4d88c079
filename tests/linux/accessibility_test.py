#!/usr/bin/python3
"""The real program as a screen reader finds it through AT-SPI: every
control has a role and a name that say what it is, the data that labels and
panels show stays readable, and a typed password never reaches the
accessibility bus.

Usage: accessibility_test.py PROGRAM
"""

import os
import signal
import subprocess
import sys
import warnings

from desktop_test import PATIENCE, Session, expect_clean_end, wait_for
from reference import check, run_in_scratch

SECRET = "Vault-Key-7319"
PASSWORD_BOX = (8 + 150, 120 + 10)

# Every control of the window: role, name, description. The counters and
# the panels show data, so their names say what the data is and the data
# itself is their description.
CONTROLS = [
    ("label", "Bytes done", "0"),
    ("label", "Bytes in total", "0"),
    ("label", "Target file path", ""),
    ("label", "Key file path", ""),
    ("label", "Enter the password", ""),
    ("push button", "Load", ""),
    ("push button", "Invert", ""),
    ("push button", "XOR", ""),
    ("progress bar", "Progress", ""),
    ("push button", "Load", ""),
    ("label", "Target file path", "TARGET"),  # the target path, filled in below
    ("label", "Key file path", ""),
    ("push button", "Cycle", ""),
    ("push button", "RC4", ""),
    ("password text", "Enter the password", ""),
]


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


def find_window(atspi, pid):
    def found():
        desktop = atspi.get_desktop(0)
        for k in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(k)
            if app is None or app.get_process_id() != pid:
                continue
            for w in range(app.get_child_count()):
                window = app.get_child_at_index(w)
                if window is not None and window.get_name() == "Morvane":
                    return window
        return None
    return wait_for("the window on the accessibility bus", found, interval=0.1)


def children(node):
    return [node.get_child_at_index(k) for k in range(node.get_child_count())]


def describe(node):
    return (node.get_role_name(), node.get_name(), node.get_description())


def everything_exposed(atspi, node):
    """Every string the bus hands out about node and what lies below it."""
    texts = [node.get_name(), node.get_description()]
    if "Text" in node.get_interfaces():
        count = atspi.Text.get_character_count(node)
        texts.append(atspi.Text.get_text(node, 0, count))
        characters = [atspi.Text.get_character_at_offset(node, k) for k in range(count)]
        texts.append("".join(chr(c) for c in characters if c > 0))
        # Qt answers the older by-boundary calls, not GetStringAtOffset.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            for boundary in (atspi.TextBoundaryType.WORD_START, atspi.TextBoundaryType.LINE_START):
                texts.append(atspi.Text.get_text_at_offset(node, 0, boundary).content)
    for child in children(node):
        texts += everything_exposed(atspi, child)
    return [t for t in texts if t]


def run(program, work):
    target = os.path.join(work, "target.bin")
    with open(target, "wb") as f:
        f.write(b"\0" * 16)
    bus = AccessibilityBus(work)
    session = None
    try:
        # Atspi finds the accessibility bus through the session bus it
        # starts up with.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        session = Session(program, work, [target],
                          env={"DBUS_SESSION_BUS_ADDRESS": bus.address, "GSETTINGS_BACKEND": "memory",
                               "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        window = find_window(Atspi, session.proc.pid)

        expected = sorted((role, name, target if description == "TARGET" else description)
                          for role, name, description in CONTROLS)
        found = sorted(describe(node) for node in children(window))
        check(found == expected, "controls on the bus:\n  %s\nexpected:\n  %s" % (
            "\n  ".join(map(repr, found)), "\n  ".join(map(repr, expected))))

        password = next(node for node in children(window) if node.get_role_name() == "password text")
        session.click(PASSWORD_BOX)
        session.xdotool("type", "--delay", 5, SECRET)
        check("Text" in password.get_interfaces(), "the password box offers no text interface")
        wait_for("the password to be typed", lambda: Atspi.Text.get_character_count(password) == len(SECRET))
        leaks = [t for t in everything_exposed(Atspi, window) if SECRET.lower() in t.lower()]
        check(not leaks, "the password is exposed: %r" % leaks)
        check(describe(password) == ("password text", "Enter the password", ""),
              "the password box after typing: %r" % (describe(password),))
        # Closed as the user would, so that a sanitizer build reports what the
        # accessibility bridge left behind.
        session.close_request()
        expect_clean_end(session, session.wait(timeout=PATIENCE))
    finally:
        if session is not None:
            session.end()
        bus.end()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = os.path.abspath(sys.argv[1])
    return run_in_scratch("morvane-a11y-", lambda work: run(program, work))


if __name__ == "__main__":
    sys.exit(main())
