#!/usr/bin/python3
"""The real program as a screen reader finds it through AT-SPI: every
control has a role and a name that say what it is, the data that labels and
panels show stays readable, and a typed password never reaches the
accessibility bus.

Usage: accessibility_test.py PROGRAM [x11|wayland]
"""

import os
import sys
import warnings

import desktop_test
from desktop_test import PATIENCE, Session, accessibility_bus, accessible_window, expect_clean_end, wait_for
from reference import check, run_in_scratch

SECRET = "Vault-Key-7319"
PASSWORD_BOX = desktop_test.Control(8 + 150, 120 + 10, "Enter the password")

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


def find_window(atspi, pid):
    return wait_for("the window on the accessibility bus", lambda: accessible_window(atspi, pid), interval=0.1)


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
    bus, Atspi = accessibility_bus(work)
    session = None
    try:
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
        if session.wayland:
            # The headless seat has no pointer: the box takes the focus as
            # a screen reader gives it, and the keyboard types.
            check(Atspi.Component.grab_focus(password), "the password box did not take the focus")
            session.type(session.main, SECRET)
        else:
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


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] not in desktop_test.DISPLAYS):
        print(__doc__, file=sys.stderr)
        return 2
    desktop_test.display_kind = sys.argv[2] if len(sys.argv) == 3 else "x11"
    program = os.path.abspath(sys.argv[1])
    return run_in_scratch("morvane-a11y-", lambda work: run(program, work))


if __name__ == "__main__":
    sys.exit(main())
