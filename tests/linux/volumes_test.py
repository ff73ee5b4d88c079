#!/usr/bin/python3
"""The real morvane-cli on the file systems a user's files live on, each made
in an image in a scratch folder and mounted as the system mounts a disk or a
stick: on each, a run killed part-way is finished by the same command to
the bytes of a run never cut short, and leaves no note behind. And a block
device as the target, which cannot keep a note at all.

It makes loop devices and mounts, so it runs as root; a machine that cannot
mount a case's volume fails that case and says why.

Usage: volumes_test.py PROGRAM CASE   (CASE names one entry of VOLUMES, block-device,
                                       note-file-follows-its-file or note-file-syncs-in-order)
"""

import errno
import functools
import os
import re
import shutil
import subprocess
import sys
import time
from contextlib import ExitStack

from cli_test import PASSWORD, command_args, killed_run, run, traced_calls, traced_run
from reference import (CHUNK, NOTE, Failure, check, cycle, invert, pattern, rc4, read, run_in_scratch, write,
                       write_secret, xor)

MiB = 1 << 20
# A whole stretch of the notes, then part of another, ending in a short page.
LONG = 16 * MiB + 5 * CHUNK + 777
# The same in whole 4 KiB clusters, for fusefat: once a read through a
# descriptor has reached a file's end inside its last cluster, that
# descriptor's next read or write at the start of that cluster goes to the
# wrong place, and the write still reports success.
WHOLE_CLUSTERS = 16 * MiB + 5 * CHUNK
# What the note hashes and a finish redoes at once.
PAGE = 4096
TARGET = "a.bin"
OTHER = "user.other"
OTHER_VALUE = pattern(2048, 31)
# A note kept beside its target where the file system keeps no attributes.
NOTE_FILE = re.compile(r"\.morvane-run-[0-9a-fA-F]{16}\Z")
NOTE_FILE_PREFIX = ".morvane-run-"
UNFINISHED = re.compile(r"(.+): left part-way through (\w+) at byte (\d+) of (\d+); ")
COMPLETED = "%s: the last %s of this file had completed; only its note is left"
KEPT = re.compile(r"\(note kept (?:in its attribute (\S+)|in (\S+) beside it)\)$")
# The tools are in the system's folders, which a root shell has on its path
# and a test runner's environment may not.
TOOL_PATH = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin", "/usr/bin", "/bin"])
# Mounting, unmounting and a driver's start and end take well under a
# second; this allows for a machine under load.
MOUNT_PATIENCE = 30.0

COMMANDS = {
    "invert": (["invert"], lambda data, key: invert(data)),
    "cycle": (["cycle"], lambda data, key: cycle(data)),
    "rc4": (["rc4", "--password-file", "../../pw.txt"], lambda data, key: rc4(data, PASSWORD)),
    "xor": (["xor"], xor),
}


class Volume:
    def __init__(self, kernel, command, size, make=(), image=0, fuse=None, other_attribute=False):
        self.kernel = kernel  # the kernel's name for the file system, None for a FUSE one only
        self.command = command
        self.size = size
        self.make = list(make)  # the mkfs command, the device appended
        self.image = image  # the image's size; it is sparse
        self.fuse = fuse  # the driver's command where the kernel lacks one, device and folder appended
        self.other_attribute = other_attribute


EXT4_1K = ["mkfs.ext4", "-q", "-F", "-b", "1024"]
EXT4_4K = ["mkfs.ext4", "-q", "-F", "-b", "4096"]
VOLUMES = {
    # What mke2fs picks under 512 MiB: a file's attributes share one block
    # of 1 KiB, too small for a whole stretch's note.
    "ext4-1k": Volume("ext4", "invert", LONG, EXT4_1K, 64 * MiB),
    "ext4-4k": Volume("ext4", "xor", LONG, EXT4_4K, 64 * MiB),
    # Another program's 2 KiB attribute leaves too little of the 4 KiB
    # block for a whole stretch's note, and must come through untouched.
    "ext4-4k-other-attribute": Volume("ext4", "cycle", LONG, EXT4_4K, 64 * MiB, other_attribute=True),
    # mkfs.xfs makes nothing under 300 MiB.
    "xfs": Volume("xfs", "rc4", LONG, ["mkfs.xfs", "-q", "-f"], 320 * MiB),
    "btrfs": Volume("btrfs", "xor", LONG, ["mkfs.btrfs", "-q", "-f"], 256 * MiB),
    "tmpfs": Volume("tmpfs", "cycle", LONG),
    # A stick as it comes: FAT32 with 4 KiB clusters, and exFAT. Where the
    # kernel has no driver, the user-space one a desktop would use instead.
    # fusefat writes only with its experimental rw+; in the foreground it
    # logs every cluster it touches, to a file in the scratch folder. Past
    # a whole stretch, so that the note file's slots take turns.
    "vfat": Volume("vfat", "xor", WHOLE_CLUSTERS, ["mkfs.vfat", "-F", "32", "-s", "8"], 512 * MiB,
                   ["fusefat", "-f", "-o", "rw+"]),
    # -d keeps the driver in the foreground, where the test can end it.
    "exfat": Volume("exfat", "rc4", LONG, ["mkfs.exfat"], 256 * MiB, ["mount.exfat-fuse", "-d"]),
    # ntfs-3g, as desktops mount NTFS; it keeps user attributes as named
    # streams.
    "ntfs": Volume(None, "invert", LONG, ["mkntfs", "-Q", "-q"], 128 * MiB, ["ntfs-3g", "-o", "no_detach"]),
}


def tool(name):
    path = shutil.which(name, path=TOOL_PATH)
    check(path, "%s is missing; scripts/install-deps.sh test installs it" % name)
    return path


def call(args, timeout=120):
    result = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)
    check(result.returncode == 0,
          "%s: exit %d: %s" % (" ".join(args), result.returncode, (result.stderr or result.stdout).strip()))
    return result.stdout


def kernel_has(fs):
    with open("/proc/filesystems") as f:
        if fs in (line.split()[-1] for line in f if line.strip()):
            return True
    # A driver built as a module is listed only once loaded, which the
    # mount itself does.
    modprobe = shutil.which("modprobe", path=TOOL_PATH)
    return bool(modprobe) and subprocess.run([modprobe, "-n", "-q", fs], stderr=subprocess.DEVNULL).returncode == 0


def tail(path, lines=20):
    with open(path, "rb") as f:
        return b"".join(f.readlines()[-lines:]).decode("utf-8", "replace")


def can_mount(loop=True, fuse=False):
    check(os.geteuid() == 0, "mounting a volume needs root; run the volume tests as root")
    check(not loop or os.path.exists("/dev/loop-control"), "no loop devices here: /dev/loop-control is missing")
    check(not fuse or os.path.exists("/dev/fuse"), "no FUSE here: /dev/fuse is missing")


def loop_device(stack, image):
    losetup = tool("losetup")
    device = call([losetup, "--find", "--show", image]).strip()
    stack.callback(call, [losetup, "-d", device])
    return device


def unmount(folder, driver=None):
    """Unmounts folder, waiting out a busy volume, and sees a FUSE driver
    end; a volume that stays busy is detached lazily and a driver that
    lingers is killed, and either fails the test."""
    try:
        end = time.monotonic() + MOUNT_PATIENCE
        while os.path.ismount(folder):
            result = subprocess.run([tool("umount"), folder], capture_output=True, text=True)
            if result.returncode == 0:
                break
            if time.monotonic() > end:
                subprocess.run([tool("umount"), "-l", folder])
                raise Failure("could not unmount %s: %s" % (folder, result.stderr.strip()))
            time.sleep(0.1)
    finally:
        if driver is not None:
            try:
                driver.wait(timeout=MOUNT_PATIENCE)
            except subprocess.TimeoutExpired:
                driver.kill()
                driver.wait()
                raise Failure("the FUSE driver was still running %d s after its volume was unmounted"
                              % MOUNT_PATIENCE)


def mount_fuse(stack, command, device, folder, log_path):
    with open(log_path, "wb") as log:
        driver = subprocess.Popen(command + [device, folder], stdin=subprocess.DEVNULL, stdout=log,
                                  stderr=subprocess.STDOUT)
    stack.callback(unmount, folder, driver)
    end = time.monotonic() + MOUNT_PATIENCE
    while not os.path.ismount(folder):
        if driver.poll() is not None:
            raise Failure("%s ended with status %d before the volume was mounted:\n%s"
                          % (command[0], driver.returncode, tail(log_path)))
        if time.monotonic() > end:
            driver.kill()
            raise Failure("%s had not mounted the volume after %d s:\n%s"
                          % (command[0], MOUNT_PATIENCE, tail(log_path)))
        time.sleep(0.05)


def mount_volume(stack, name, volume, scratch):
    """Makes the case's volume and mounts it on a folder in scratch, undone
    by the stack; returns the folder and which driver mounts it."""
    fuse = volume.fuse if volume.kernel is None or not kernel_has(volume.kernel) else None
    can_mount(loop=volume.kernel != "tmpfs", fuse=bool(fuse))
    folder = os.path.join(scratch, "volume")
    os.mkdir(folder)
    if volume.kernel == "tmpfs":
        call([tool("mount"), "-t", "tmpfs", "-o", "size=64m", "morvane-test", folder])
        stack.callback(unmount, folder)
        return folder, "the kernel's tmpfs"
    image = os.path.join(scratch, name + ".img")
    with open(image, "wb") as f:
        f.truncate(volume.image)
    make = [tool(volume.make[0])] + volume.make[1:]
    if fuse:
        # Found before the volume is made, so that a missing driver is said
        # as such.
        fuse = [tool(fuse[0])] + fuse[1:]
    device = loop_device(stack, image)
    call(make + [device])
    if fuse:
        mount_fuse(stack, fuse, device, folder, os.path.join(scratch, "driver.log"))
        return folder, os.path.basename(fuse[0])
    call([tool("mount"), "-t", volume.kernel, device, folder])
    stack.callback(unmount, folder)
    return folder, "the kernel's %s" % volume.kernel


def attribute_support(folder):
    probe = os.path.join(folder, "probe")
    write(probe, b"")
    try:
        os.setxattr(probe, "user.morvane.probe", b"1")
        return "keeps user attributes"
    except OSError as e:
        return "keeps no user attributes (setxattr: %s)" % errno.errorcode.get(e.errno, e.errno)
    finally:
        os.remove(probe)


def attribute_note(path):
    try:
        os.getxattr(path, NOTE)
        return True
    except OSError as e:
        if e.errno in (errno.ENODATA, errno.EOPNOTSUPP):
            return False
        raise


def status_of(program, folder):
    result = subprocess.run([program, "status", TARGET], cwd=folder, capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def check_note_left(program, folder, name, stopped_at, where):
    """The killed run left its note, as an attribute or a file beside the
    target, and status finds it where it is and borne out by the bytes (as
    far as they can be checked without the secret), no further on than the
    page the run was writing in; a run stopped after its last byte had
    completed, which the bytes of invert and cycle tell."""
    in_attribute = attribute_note(os.path.join(folder, TARGET))
    beside = [n for n in os.listdir(folder) if NOTE_FILE.match(n)]
    check(in_attribute or beside,
          "%s: no note on the file, neither %s nor a %s file beside it" % (where, NOTE, NOTE_FILE_PREFIX))
    status, said = status_of(program, folder)
    kept = KEPT.search(said)
    check(status == 5 and kept, "%s: status: exit %d, %r" % (where, status, said))
    check(kept.group(1) == NOTE if in_attribute else kept.group(2) in beside,
          "%s: status says the note is kept %s; found %s" % (where, kept.group(0), NOTE if in_attribute else beside))
    size = os.path.getsize(os.path.join(folder, TARGET))
    if stopped_at >= size and name in ("invert", "cycle"):
        check(said.startswith(COMPLETED % (TARGET, name)), "%s: status: %r" % (where, said))
        return kept.group(0)
    found = UNFINISHED.match(said)
    check(found and found.group(1, 2) == (TARGET, name), "%s: status: %r" % (where, said))
    at, total = int(found.group(3)), int(found.group(4))
    check(total == size and at <= -(-stopped_at // PAGE) * PAGE,
          "%s: status says byte %d of %d: %r" % (where, at, total, said))
    return kept.group(0)


def check_no_note(program, folder, listing, where):
    check(not attribute_note(os.path.join(folder, TARGET)), "%s: the note attribute outlived the run" % where)
    check(sorted(os.listdir(folder)) == listing,
          "%s: the folder holds %s, not %s" % (where, sorted(os.listdir(folder)), listing))
    status, said = status_of(program, folder)
    check(status == 0 and said == "%s: no unfinished run\n" % TARGET, "%s: status: exit %d, %r" % (where, status, said))


def check_bytes(path, expected, where):
    got = read(path)
    if got != expected:
        wrong = [i for i in range(min(len(got), len(expected))) if got[i] != expected[i]]
        raise Failure("%s: not the reference bytes: %d bytes long for %d, %d bytes differ%s" % (
            where, len(got), len(expected), len(wrong),
            ", from byte %d to byte %d" % (wrong[0], wrong[-1]) if wrong else ""))


def check_other_attribute(volume, folder, where):
    if volume.other_attribute:
        check(os.getxattr(os.path.join(folder, TARGET), OTHER) == OTHER_VALUE,
              "%s: the other program's attribute changed" % where)


def kill_points(size):
    """Inside the first write, between the first two, inside a page a
    megabyte in, mid-file, at the edge of a whole stretch, before the last
    write and at the file's close."""
    writes = (size + CHUNK - 1) // CHUNK
    points = [(1, 1), (2, 0), (17, 2 * PAGE + 5), (writes // 2, 100)]
    if writes > 257:
        points.append((257, 0))
    points += [(writes, 0), (writes, CHUNK)]
    return points


def killed_and_finished(program, name, scratch):
    volume = VOLUMES[name]
    args, transform = COMMANDS[volume.command]
    data = pattern(volume.size, 33)
    key = pattern(volume.size, 35)
    expected = transform(data, key)
    with ExitStack() as stack:
        root, driver = mount_volume(stack, name, volume, scratch)
        print("%s by %s, which %s" % (name, driver, attribute_support(root)))
        folder = os.path.join(root, "Documents")
        os.mkdir(folder)
        # The key file lives on the volume beside the target, as a user's
        # would on a stick; the password file where only its owner may read
        # it, which FAT and exFAT cannot say of any file.
        write(os.path.join(folder, "key.bin"), key)
        write_secret(os.path.join(scratch, "pw.txt"), PASSWORD + b"\n")
        target = os.path.join(folder, TARGET)
        write(target, data)
        listing = sorted(os.listdir(folder))
        places = set()
        started = time.monotonic()

        # The whole run first: a volume the program cannot run on at all
        # says so here rather than as a finish gone wrong.
        if volume.other_attribute:
            os.setxattr(target, OTHER, OTHER_VALUE)
        status, err = run(program, command_args(args, TARGET), folder)
        check(status == 0, "%s uninterrupted: exit %d, %s" % (volume.command, status, err))
        check_bytes(target, expected, "%s uninterrupted" % volume.command)
        check_no_note(program, folder, listing, "%s uninterrupted" % volume.command)
        check_other_attribute(volume, folder, "%s uninterrupted" % volume.command)

        for write_number, keep in kill_points(volume.size):
            where = "%s stopped in write %d after %d bytes" % (volume.command, write_number, keep)
            # Over its own bytes, never truncated: fusefat fails the writes
            # to a file that was truncated before them.
            with open(target, "r+b") as f:
                f.write(data)
            if volume.other_attribute:
                os.setxattr(target, OTHER, OTHER_VALUE)
            killed_run(program, folder, args, TARGET, write_number, keep)
            stopped_at = min((write_number - 1) * CHUNK + keep, volume.size)
            places.add(check_note_left(program, folder, volume.command, stopped_at, where))
            check_other_attribute(volume, folder, where)
            status, err = run(program, command_args(args, TARGET), folder)
            if stopped_at < volume.size:
                check(status == 0 and "%s: Cipher completed" % TARGET in err,
                      "%s: finish: exit %d, %s" % (where, status, err))
            else:
                # Every byte was written: only the note is dropped.
                check(status == 3 and "%s: The last %s of this file had completed; only its note was left, and it "
                      "is now removed. Nothing was changed" % (TARGET, volume.command) in err,
                      "%s: finish: exit %d, %s" % (where, status, err))
            check_bytes(target, expected, "%s: finished" % where)
            check_no_note(program, folder, listing, where + ", finished")
            check_other_attribute(volume, folder, where + ", finished")
        print("%d killed runs finished in %.1f s, with %s" % (len(kill_points(volume.size)), time.monotonic() - started,
                                                              ", ".join(sorted(places))))


def case_block_device(program, scratch):
    """A disk as the target: it has nowhere to keep a note, so the run says
    before it ends that it cannot be finished if cut short, and it still
    runs to the end; the same command again restores the disk."""
    can_mount()
    data = pattern(4 * MiB, 37)
    image = os.path.join(scratch, "disk.img")
    write(image, data)
    with ExitStack() as stack:
        device = loop_device(stack, image)
        beside = os.path.dirname(device)
        before = {n for n in os.listdir(beside) if n.startswith(NOTE_FILE_PREFIX)}
        for which, want in [("first", invert(data)), ("second", data)]:
            status, err = run(program, ["invert", "--yes", device], scratch)
            check(status == 0, "%s run: exit %d, %s" % (which, status, err))
            warning = err.find("cannot be finished")
            closing = err.find("%s: Cipher completed" % device)
            check(0 <= warning < closing, "%s run: no warning before the closing message: %r" % (which, err))
            with open(device, "rb") as f:
                check(f.read() == want, "%s run: the disk's bytes are not %s" % (
                    which, "the inverse" if want != data else "restored"))
            left = {n for n in os.listdir(beside) if n.startswith(NOTE_FILE_PREFIX)} - before
            check(not left and not any(n.startswith(NOTE_FILE_PREFIX) for n in os.listdir(scratch)),
                  "%s run: notes left behind: %s" % (which, sorted(left)))


def case_note_file_follows_its_file(program, scratch):
    """A note file counts for the file it was written for and no other: a
    killed run's target renamed leaves its new name without a note and its
    old name free; a file of the same size, or of another, put in the old
    name's place is refused with nothing changed; the target brought back is
    finished exactly."""
    volume = VOLUMES["vfat"]
    size = 2 * MiB + 3 * CHUNK
    data = pattern(size, 43)
    with ExitStack() as stack:
        root, _ = mount_volume(stack, "vfat", volume, scratch)
        target, moved = os.path.join(root, TARGET), os.path.join(root, "moved.bin")
        write(target, data)
        killed_run(program, root, ["invert"], TARGET, 10, 100)
        half_done = read(target)
        check(half_done not in (data, invert(data)), "the killed run left the file whole")

        os.rename(target, moved)
        result = subprocess.run([program, "status", "moved.bin"], cwd=root, capture_output=True, text=True)
        check(result.returncode == 0 and result.stdout == "moved.bin: no unfinished run\n",
              "the renamed target: status: exit %d, %r" % (result.returncode, result.stdout + result.stderr))
        for what, stand_in in [("another file of the same size", pattern(size, 44)),
                               ("the target's own bytes, one page longer", half_done + bytes(PAGE)),
                               ("the target's own bytes, one page shorter", half_done[:-PAGE])]:
            write(target, stand_in)
            status, err = run(program, ["invert", "--yes", TARGET], root)
            check(status == 3 and "Cannot tell where the unfinished run stopped" in err and "Nothing was changed" in err,
                  "%s in the target's place: exit %d, %s" % (what, status, err))
            check_bytes(target, stand_in, "%s in the target's place" % what)
            os.remove(target)

        os.rename(moved, target)
        status, err = run(program, ["invert", "--yes", TARGET], root)
        check(status == 0 and "%s: Cipher completed" % TARGET in err, "the target brought back: exit %d, %s"
              % (status, err))
        check_bytes(target, invert(data), "the target brought back, finished")
        check(not [n for n in os.listdir(root) if NOTE_FILE.match(n)], "a note file outlived the finish")


def case_note_file_syncs_in_order(program, scratch):
    """The real system calls of a run whose note is kept in a file beside
    its target (on FAT), traced, against what a power cut may keep: the
    note file's name reaches the disk by a sync of its folder, and each
    note by a sync of the note file, before any byte of its stretch is
    written; every byte is synced before the next note and before "Cipher
    completed"; and the note file goes after that message, its removal
    made durable by the folder's sync too."""
    volume = VOLUMES["vfat"]
    with ExitStack() as stack:
        root, _ = mount_volume(stack, "vfat", volume, scratch)
        size = 2 * 16 * MiB + 3 * CHUNK  # two whole stretches and part of a third, in whole clusters
        write(os.path.join(root, TARGET), pattern(size, 41))
        trace = os.path.join(scratch, "trace.log")
        tool("strace")  # a missing strace said as such, not as a failed run
        traced_run(program, ["invert", "--yes", TARGET], root, trace,
                   "openat,pwrite64,fsync,fdatasync,unlinkat,write,close")
    target = note = None
    folders = set()
    named = dirty = note_pending = said = False
    name_pending = removal_pending = False
    notes = writes = 0
    for name, fd, args, ret, line in traced_calls(trace):
        if name == "openat" and ret >= 0:
            if "O_DIRECTORY" in args:
                folders.add(ret)
            elif NOTE_FILE_PREFIX in args and "O_CREAT" in args:
                note, named, name_pending = ret, True, True
            elif '"%s"' % TARGET in args and "O_RDWR" in args:
                target = ret
        elif name == "pwrite64" and fd == target:
            check(notes > 0 and not note_pending and not name_pending,
                  "a byte written before its note and the note file's name were durable: %s" % line)
            dirty, writes = True, writes + 1
        elif name == "pwrite64" and fd == note:
            check(not dirty, "a note stored before the bytes written under the last one were synced: %s" % line)
            note_pending, notes = True, notes + 1
        elif name == "fsync" and ret == 0:
            if fd == note:
                note_pending = False
            if fd in folders:
                name_pending = removal_pending = False
            if fd == target:
                dirty = False
        elif name == "fdatasync" and ret == 0 and fd == target:
            dirty = False
        elif name == "write" and fd == 2 and "Cipher completed" in args:
            check(not dirty and not note_pending and not name_pending,
                  "\"Cipher completed\" before the bytes and the note were durable")
            said = True
        elif name == "unlinkat" and NOTE_FILE_PREFIX in args and ret == 0 and named:
            check(said, "the note file removed before the run's end was said: %s" % line)
            removal_pending = True
        elif name == "close" and fd in folders:
            check(not removal_pending, "the folder let go before the note file's removal was synced")
            folders.discard(fd)
    check(named and notes >= 3 and writes > 0 and said and not removal_pending,
          "the trace did not show a whole run with a note file: named %s, %d notes, %d writes, said %s"
          % (named, notes, writes, said))


def first_failure_first(body):
    """body, but a failure to clean up after a failed check is told after
    that check rather than instead of it."""
    def run_body(scratch):
        try:
            body(scratch)
        except Failure as failure:
            if isinstance(failure.__context__, Failure):
                raise Failure("%s; then %s" % (failure.__context__, failure))
            raise
    return run_body


def main():
    others = {"block-device": case_block_device, "note-file-follows-its-file": case_note_file_follows_its_file,
              "note-file-syncs-in-order": case_note_file_syncs_in_order}
    if len(sys.argv) != 3 or (sys.argv[2] not in VOLUMES and sys.argv[2] not in others):
        print(__doc__ + "\nCases: " + " ".join(sorted(VOLUMES) + sorted(others)), file=sys.stderr)
        return 2
    program, case = os.path.abspath(sys.argv[1]), sys.argv[2]
    if case in others:
        body = functools.partial(others[case], program)
    else:
        body = functools.partial(killed_and_finished, program, case)
    return run_in_scratch("morvane-volumes-", first_failure_first(body))


if __name__ == "__main__":
    sys.exit(main())
