"""What the tests of the real programs share: the failure they raise, the
scratch folder a test runs in and its verdict, test data and files, and the
byte rules written apart from the program's own."""

import errno
import os
import shutil
import sys
import tempfile
import time

CHUNK = 65536
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def held_at(path, after, env=None):
    """The environment in which the program stops itself once `after` bytes
    of its writes to `path` are through (tests/linux/stop_at_write.c), so
    that a test catches a run at a point of its choosing on any machine.
    The shim's path comes from CTest."""
    shim = os.environ.get("MORVANE_STOP_SHIM")
    check(shim and os.path.exists(shim), "no write-stopping shim: MORVANE_STOP_SHIM=%r" % shim)
    held = dict(os.environ if env is None else env)
    # Ahead of whatever the test's environment preloads, which stays.
    held["LD_PRELOAD"] = ":".join(filter(None, [shim, held.get("LD_PRELOAD")]))
    held["MORVANE_STOP_FILE"] = path
    held["MORVANE_STOP_AFTER"] = str(after)
    # A sanitizer build wants its runtime first among the libraries; the shim
    # only passes writes on, so coming before it does no harm.
    held["ASAN_OPTIONS"] = ":".join(filter(None, [held.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    return held


def wait_until_stopped(proc, timeout=60.0):
    """Waits for the process to stop itself (the shim's SIGSTOP); fails if it
    ends or never stops."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        check(proc.poll() is None, "the program ended (status %r) before the point it was to stop at" % proc.returncode)
        with open("/proc/%d/stat" % proc.pid) as f:
            # The state follows the command name, which is in parentheses
            # and may hold anything.
            if f.read().rsplit(")", 1)[1].split()[0] == "T":
                return
        time.sleep(0.01)
    raise Failure("the program never stopped at the point it was to stop at")


# Where a run keeps its note on Linux.
NOTE = "user.morvane.run"


def has_note(path):
    try:
        os.getxattr(path, NOTE)
        return True
    except OSError as e:
        if e.errno == errno.ENODATA:
            return False
        raise


def scratch_keeps_notes(work):
    probe = os.path.join(work, "probe")
    write(probe, b"")
    try:
        os.setxattr(probe, "user.morvane.probe", b"1")
    except OSError as e:
        raise Failure("the scratch folder %s keeps no user extended attributes (%s); run the tests with TMPDIR on a "
                      "file system that does, such as ext4" % (work, e))


def run_in_scratch(prefix, body, failures=(Failure,)):
    """Runs body(work) in a scratch folder of its own, removed afterwards
    whatever happens, and returns the test's exit status: 0 when it passed,
    1 when it raised one of failures, which is printed."""
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        body(work)
    except failures as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("passed")
    return 0


def pattern(size, seed):
    # A cycle of 65537 bytes: no two chunks alike, and no byte equal to its
    # inverse.
    cycle = bytes((i * 7 + seed + i // 251) % 256 for i in range(CHUNK + 1))
    return (cycle * (size // len(cycle) + 1))[:size]


def invert(data):
    return data.translate(bytes(255 - b for b in range(256)))


def cycle(data):
    return data.translate(bytes(((b << 4) | (b >> 4)) & 0xFF for b in range(256)))


def rc4(data, key):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray(data)
    i = j = 0
    for k in range(len(out)):
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out[k] ^= s[(s[i] + s[j]) & 0xFF]
    return bytes(out)


def xor(data, key):
    n = len(data)
    return (int.from_bytes(data, "little") ^ int.from_bytes(key[:n], "little")).to_bytes(n, "little")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def write_secret(path, data):
    """A password file as its owner keeps it, readable by nobody else: the
    program refuses one others may read."""
    write(path, data)
    os.chmod(path, 0o600)
