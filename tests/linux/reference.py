"""What the tests of the real programs share: the failure they raise, the
scratch folder a test runs in and its verdict, test data and files, and the
byte rules written apart from the program's own."""

import shutil
import sys
import tempfile

CHUNK = 65536
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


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
