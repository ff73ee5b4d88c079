#!/usr/bin/python3
"""The icons the build renders from resources/morvane.svg: the Windows icon
is one 32 x 32 image of 8 bits per pixel, every PNG has its size, and each
shows the picture: a transparent corner, the two blues, the white M and the
orange underline, where the drawing puts them.

Usage: icons_test.py ICON_DIR SIZE...
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

from reference import Failure, check

# Points of the drawing's 32 x 32 grid, each well inside one shape, with the
# colour found there (red, green, blue, alpha).
SAMPLES = [
    ("the corner", (0.5, 0.5), None),
    ("the upper half", (4.5, 12.5), (0x2F, 0x8F, 0xB0, 255)),
    ("the lower half", (4.5, 22.5), (0x1F, 0x5F, 0x7A, 255)),
    ("the M", (7.5, 16.5), (0xFF, 0xFF, 0xFF, 255)),
    ("the underline", (16.5, 28.5), (0xF0, 0xA0, 0x20, 255)),
]
# Rendering and the 256-colour palette may shift a colour a little.
TOLERANCE = 24


def read_png(path):
    """Width, height and rows of (r, g, b, a) of an 8-bit RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    check(data.startswith(b"\x89PNG\r\n\x1a\n"), path + " is not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    check((depth, colour, interlace) == (8, 6, 0), "%s: not 8-bit RGBA without interlacing" % path)
    raw, stride, rows, prior = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prior[i]
            c = prior[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        prior = line
    return width, height, rows


def check_picture(name, path, size):
    width, height, rows = read_png(path)
    check((width, height) == (size, size), "%s is %dx%d, expected %dx%d" % (name, width, height, size, size))
    for shape, (gx, gy), expected in SAMPLES:
        pixel = rows[int(gy * size / 32)][int(gx * size / 32)]
        if expected is None:
            check(pixel[3] == 0, "%s: %s is not transparent: %s" % (name, shape, pixel))
        else:
            check(all(abs(p - e) <= TOLERANCE for p, e in zip(pixel, expected)),
                  "%s: %s is %s, expected about %s" % (name, shape, pixel, expected))


def main():
    icon_dir, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
    try:
        ico = os.path.join(icon_dir, "morvane.ico")
        listing = subprocess.run(["icotool", "-l", ico], capture_output=True, text=True, check=True).stdout
        images = listing.splitlines()
        check(len(images) == 1, "morvane.ico holds %d images, expected one:\n%s" % (len(images), listing))
        fields = images[0].split()
        for field in ("--icon", "--width=32", "--height=32", "--bit-depth=8"):
            check(field in fields, "morvane.ico is not a 32x32 icon of 8 bits per pixel: " + images[0])
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run(["icotool", "-x", "-o", scratch, ico], check=True)
            extracted = [os.path.join(scratch, f) for f in os.listdir(scratch)]
            check_picture("morvane.ico", extracted[0], 32)
        for size in sizes:
            check_picture("morvane-%d.png" % size, os.path.join(icon_dir, "morvane-%d.png" % size), size)
    except (Failure, subprocess.CalledProcessError) as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
