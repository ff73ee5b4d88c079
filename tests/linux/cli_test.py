#!/usr/bin/python3
"""The real morvane-cli from outside, the way a shell, a script or a user at
a terminal drives it: arguments, answers and passwords typed on a
pseudo-terminal, password files, refusals, a file cut short under a run,
signals during a run, runs killed part-way and finished, and the exit status
of each.

Usage: cli_test.py PROGRAM CASE   (CASE names one entry of CASES)
"""

import fcntl
import os
import random
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

from reference import (CHUNK, NOTE, SANITIZER_MARKS, Failure, check, cycle, has_note, held_at, invert, pattern,
                       rc4, read, scratch_keeps_notes, wait_until_stopped, write, write_secret, xor)

SIZE = 3 * CHUNK + 3392  # several chunks and a ragged end
PASSWORD = b"correct horse battery"


# A shell's job control, as much of it as a job stopped at the terminal
# needs: the program in a process group of its own that has the terminal,
# under a parent in the same session. The kernel drops Ctrl-Z sent to a
# process group with no such parent (an orphaned one, as a session leader's
# is), so the program must not be the session leader to be stopped. The
# parent writes the program's pid, and ends with its status.
JOB_SHELL = r"""
import os, signal, sys
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
child = os.fork()
if child == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(2, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[1], sys.argv[1:])
os.setpgid(child, child)
os.write(1, b"%d\n" % child)
sys.exit(os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]))
"""


def until(what, condition, timeout=30.0):
    """condition's first true value, looked for until the deadline."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.01)


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        # The state follows the command name, which is in parentheses and
        # may hold anything.
        return f.read().rsplit(")", 1)[1].split()[0]


class Cli:
    """One run of the program. With a terminal, standard error and the
    controlling terminal are one pseudo-terminal; standard input is a pipe.
    With job, the program runs as a shell's foreground job (JOB_SHELL), and
    pid is the program's own."""

    def __init__(self, program, args, cwd, terminal=False, stdin_data=None, env=None, job=False):
        self.master = None
        slave = None
        if terminal:
            self.master, slave = os.openpty()
        command = [program] + args
        if job:
            check(terminal, "a job needs a terminal")
            command = [sys.executable, "-c", JOB_SHELL] + command

        def become_session_leader_on_slave():
            # start_new_session has made us a session leader without a
            # terminal; the pseudo-terminal becomes the controlling one.
            if slave is not None:
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(
            command, cwd=cwd, env=env, start_new_session=True, preexec_fn=become_session_leader_on_slave,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=slave if slave is not None else subprocess.PIPE, pass_fds=() if slave is None else (slave,))
        if slave is not None:
            os.close(slave)
        if stdin_data is not None:
            self.proc.stdin.write(stdin_data)
        self.proc.stdin.close()
        self.proc.stdin = None
        self.seen = b""
        self.pid = self.proc.pid
        if job:
            line = self.proc.stdout.readline()
            check(line.strip().isdigit(), "the job shell did not start the program: %r" % line)
            self.pid = int(line)

    def _pump(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.master, 4096)
        except OSError:  # the terminal's other side is gone
            return False
        self.seen += chunk
        return bool(chunk)

    def expect(self, text, timeout=30.0):
        end = time.monotonic() + timeout
        while text not in self.seen:
            left = end - time.monotonic()
            if left <= 0:
                raise Failure("timed out waiting for %r; seen so far: %r" % (text, self.seen))
            self._pump(min(left, 0.1))

    def type(self, text):
        os.write(self.master, text)

    def finish(self, timeout=120.0):
        """Exit status and everything written to standard error."""
        if self.master is None:
            _, err = self.proc.communicate(timeout=timeout)
            self.seen = err
        else:
            end = time.monotonic() + timeout
            while self.proc.poll() is None and time.monotonic() < end:
                self._pump(0.05)
            while self._pump(0.05):
                pass
            self.proc.wait(timeout=max(1.0, end - time.monotonic()))
            os.close(self.master)
        text = self.seen.decode("utf-8", "replace")
        for mark in SANITIZER_MARKS:
            check(mark not in text, "sanitizer report:\n" + text)
        return self.proc.returncode, text


def run(program, args, cwd, **kw):
    return Cli(program, args, cwd, **kw).finish()


def case_commands(program, work):
    """Each command with --yes rewrites its files as the byte rules say, and
    the same command again restores them; no progress without a terminal."""
    data = pattern(SIZE, 3)
    key = pattern(SIZE + 10, 91)
    write("key.bin", key)
    write_secret("pw.txt", PASSWORD + b"\n")
    for name, args, expected in [
            ("invert", ["invert", "--yes", "a.bin", "b.bin"], invert(data)),
            ("cycle", ["cycle", "-y", "a.bin", "b.bin"], cycle(data)),
            ("rc4", ["rc4", "--yes", "--password-file", "pw.txt", "a.bin", "b.bin"], rc4(data, PASSWORD)),
            ("xor", ["--yes", "xor", "a.bin", "key.bin"], xor(data, key))]:
        targets = ["a.bin", "b.bin"] if name != "xor" else ["a.bin"]
        for t in targets:
            write(t, data)
        status, err = run(program, args, work)
        check(status == 0, "%s: exit %d, %s" % (name, status, err))
        for t in targets:
            check(read(t) == expected, "%s: %s is not the reference transform" % (name, t))
            check("%s: Cipher completed\n" % t in err, "%s: no closing message for %s: %r" % (name, t, err))
        check("bytes" not in err, "%s: progress written to a non-terminal: %r" % (name, err))
        status, err = run(program, args, work)
        check(status == 0, "%s again: exit %d, %s" % (name, status, err))
        for t in targets:
            check(read(t) == data, "%s twice did not restore %s" % (name, t))
    check(read("key.bin") == key, "the key file was written")


def case_confirm_on_terminal(program, work):
    """"Proceed? [y/N]" before each file: y runs it with a progress line,
    anything else leaves it alone with "Aborted" and exit status 3."""
    data = pattern(SIZE, 5)
    write("a.bin", data)
    write("b.bin", data)
    cli = Cli(program, ["invert", "a.bin", "b.bin"], work, terminal=True)
    cli.expect(b"a.bin: Proceed? [y/N] ")
    cli.type(b"y\n")
    cli.expect(b"b.bin: Proceed? [y/N] ")
    cli.type(b"\n")
    status, err = cli.finish()
    check(status == 3, "exit %d, want 3: %s" % (status, err))
    check(read("a.bin") == invert(data), "a.bin was not inverted after y")
    check(read("b.bin") == data, "b.bin changed after an empty answer")
    check("a.bin: %d of %d bytes" % (0, SIZE) in err, "no progress line on the terminal: %r" % err)
    check("a.bin: Cipher completed" in err and "b.bin: Aborted" in err, err)


def case_password_on_terminal(program, work):
    """The password is typed twice without echo and keys RC4 as the window
    does; two different ones or a short one start nothing."""
    data = pattern(SIZE, 7)
    write("a.bin", data)
    cli = Cli(program, ["rc4", "a.bin"], work, terminal=True)
    cli.expect(b"Password: ")
    cli.type(PASSWORD + b"\n")
    cli.expect(b"Password again: ")
    cli.type(PASSWORD + b"\n")
    cli.expect(b"Proceed? [y/N] ")
    cli.type(b"y\n")
    status, err = cli.finish()
    check(status == 0, "exit %d: %s" % (status, err))
    check(PASSWORD.decode() not in err, "the password was echoed: %r" % err)
    check(read("a.bin") == rc4(data, PASSWORD), "not the reference RC4 of the typed password")

    for first, again, message in [(PASSWORD, PASSWORD + b"x", "the two passwords differ"),
                                  (b"seven77", b"seven77", "Password has to be at least 8 characters long")]:
        write("a.bin", data)
        cli = Cli(program, ["rc4", "a.bin"], work, terminal=True)
        cli.expect(b"Password: ")
        cli.type(first + b"\n")
        cli.expect(b"Password again: ")
        cli.type(again + b"\n")
        status, err = cli.finish()
        check(status == 2 and message in err, "%r: exit %d, %r" % (message, status, err))
        check("Proceed?" not in err and read("a.bin") == data, "%r: the file was touched" % message)


def case_password_file(program, work):
    """--password-file takes the first line of a file or of standard input,
    without its line end, and the window's length rule."""
    data = pattern(SIZE, 9)
    write_secret("two-lines.txt", PASSWORD + b"\r\nnot the password\n")
    write_secret("long.txt", b"p" * 257)
    write_secret("longest.txt", b"p" * 256)
    write("open.txt", PASSWORD + b"\n")
    os.chmod("open.txt", 0o644)
    for args, stdin, key in [(["--password-file", "two-lines.txt"], None, PASSWORD),
                             (["--password-file", "-"], PASSWORD, PASSWORD),
                             (["--password-file", "longest.txt"], None, b"p" * 256)]:
        write("a.bin", data)
        status, err = run(program, ["rc4", "--yes"] + args + ["a.bin"], work, stdin_data=stdin)
        check(status == 0, "%s: exit %d, %s" % (args, status, err))
        check(read("a.bin") == rc4(data, key), "%s: not RC4 of the file's first line" % args)
    write("a.bin", data)
    for args, message in [(["--password-file", "long.txt"], "Password can be 256 characters maximum"),
                          (["--password-file", "missing.txt"], "cannot read the password file missing.txt"),
                          (["--password-file", "open.txt"], "cannot read the password file open.txt: others may "
                           "read or write it (mode 0644); make it its owner's alone, with chmod 600"),
                          ([], "no terminal to ask for the password on")]:
        status, err = run(program, ["rc4", "--yes"] + args + ["a.bin"], work)
        check(status == 2 and message in err, "%s: exit %d, %r" % (args, status, err))
    check(read("a.bin") == data, "a refused password touched the file")


def case_refusals(program, work):
    """Refusals leave files untouched with the window's messages: a missing
    file does not keep the rest of a batch from running; mistakes in the
    arguments and a missing terminal start nothing."""
    data = pattern(SIZE, 11)
    write("a.bin", data)
    write("short.bin", pattern(SIZE - 1, 13))
    status, err = run(program, ["invert", "--yes", "missing.bin", "a.bin"], work)
    check(status == 3, "missing file: exit %d, %s" % (status, err))
    check("missing.bin: Unable to load specified file" in err, err)
    check(read("a.bin") == invert(data) and not os.path.exists("missing.bin"), "batch after a refusal")
    write("a.bin", data)
    for args, message in [
            (["xor", "--yes", "a.bin", "short.bin"],
             "a.bin: Unable to carry out XOR cipher. Key file is smaller than target file."),
            (["xor", "--yes", "a.bin", "./a.bin"],
             "a.bin: Unable to carry out XOR cipher. Key file and target file are the same file."),
            (["xor", "--yes", "a.bin", "missing.bin"], "a.bin: Unable to load specified key file"),
            (["xor", "--yes", "missing.bin", "a.bin"], "missing.bin: Unable to load specified target file")]:
        status, err = run(program, args, work)
        check(status == 3 and message in err, "%s: exit %d, %r" % (args, status, err))
    for args in (["invert", "a.bin"], ["scramble", "--yes", "a.bin"], ["xor", "--yes", "a.bin"],
                 ["invert", "--yes"], ["rc4", "--yes", "--password", "x", "a.bin"]):
        status, err = run(program, args, work)
        check(status == 2, "%s: exit %d, %s" % (args, status, err))
    check(read("a.bin") == data and read("short.bin") == pattern(SIZE - 1, 13), "a refusal touched a file")


def case_failure_mid_run(program, work):
    """A file cut short after it was measured: the run stops at the chunk it
    cannot read, says so by byte, never extends the file, and exits 1."""
    data = pattern(SIZE, 15)
    write("a.bin", data)
    cli = Cli(program, ["invert", "a.bin"], work, terminal=True)
    cli.expect(b"a.bin: Proceed? [y/N] ")
    os.truncate("a.bin", 100000)
    cli.type(b"y\n")
    status, err = cli.finish()
    check(status == 1, "exit %d, want 1: %s" % (status, err))
    check("a.bin: Cipher failed at byte 65536 of %d" % SIZE in err, err)
    after = read("a.bin")
    check(len(after) == 100000, "the file is %d bytes now" % len(after))
    check(after[:CHUNK] == invert(data[:CHUNK]) and after[CHUNK:] == data[CHUNK:100000],
          "not transformed up to the failing chunk and untouched after it")


def signal_during_run(program, work, sig):
    """A stop request in the middle of a file lets it run to its end, twice
    over. In a batch the next file is not started and the status says so;
    when the file in hand was the last, everything asked was done, and the
    status says that instead: a script that took 4 for work left undone
    would run the command again and undo it."""
    big = 64 * CHUNK
    data = pattern(SIZE, 17)
    for files, want in [(["big.bin", "small.bin"], 4), (["big.bin"], 0)]:
        with open("big.bin", "wb") as f:
            f.truncate(big)  # zeros
        write("small.bin", data)
        # Held ten chunks in while the signals queue, so they land mid-file.
        cli = Cli(program, ["invert", "--yes"] + files, work, terminal=True,
                  env=held_at(os.path.join(work, "big.bin"), 10 * CHUNK))
        wait_until_stopped(cli.proc)
        cli.proc.send_signal(sig)
        cli.proc.send_signal(sig)
        cli.proc.send_signal(signal.SIGCONT)
        status, err = cli.finish()
        check(status == want, "%s: exit %d, want %d: %s" % (files, status, want, err))
        check("the file being rewritten runs to its end" in err, err)
        check("big.bin: Cipher completed" in err, err)
        check("small.bin:" not in err and read("small.bin") == data, "the next file was started: %r" % err)
        check(("stopped on request" in err) == (want == 4), "%s: %r" % (files, err))
        with open("big.bin", "rb") as f:
            while True:
                block = f.read(1 << 20)
                if not block:
                    break
                check(block.count(b"\xff") == len(block), "big.bin is not inverted to its end")
        check(os.path.getsize("big.bin") == big, "big.bin changed size")
    check(read("small.bin") == data, "small.bin was touched")


# Three stretches of notes and a part, ending in a short page.
KILL_SIZE = 3 * 1024 * 1024 + 12345
# Where status says the scratch folder's notes are kept.
IN_ATTRIBUTE = " (note kept in its attribute user.morvane.run)"
KILL_WRITES = (KILL_SIZE + CHUNK - 1) // CHUNK
KILL_COMMANDS = [
    ("invert", ["invert"], invert),
    ("cycle", ["cycle"], cycle),
    ("rc4", ["rc4", "--password-file", "pw.txt"], lambda d: rc4(d, PASSWORD)),
    ("xor", ["xor"], None),  # the key file follows the target
]


def command_args(args, target):
    return args + ["--yes", target] + (["key.bin"] if args == ["xor"] else [])


def killed_run(program, work, args, target, write_number, keep):
    """Runs the command until its write_number-th chunk write to target has
    written its first keep bytes, and kills it there."""
    path = os.path.join(work, target)
    # A keep past the end of the last write stops the run once it is all
    # written, at the file's close.
    after = min((write_number - 1) * CHUNK + keep, os.path.getsize(path))
    cli = Cli(program, command_args(args, target), work, env=held_at(path, after))
    try:
        wait_until_stopped(cli.proc)
    except Failure as failure:
        raise Failure("write %d after %d bytes: %s" % (write_number, keep, failure))
    cli.proc.kill()
    cli.proc.wait()


def kill_points(seed):
    """52 places to stop a run: at a stretch's edges, before and inside the
    first and last writes, and at random, between pages and inside them."""
    points = [(1, 0), (1, 1), (16, CHUNK), (17, 0), (17, 4096), (33, 12289), (KILL_WRITES, 0),
              (KILL_WRITES, KILL_SIZE % CHUNK - 1), (KILL_WRITES, CHUNK)]
    rng = random.Random(seed)
    while len(points) < 52:
        keep = rng.choice([0, 4096 * rng.randrange(1, 16), rng.randrange(1, CHUNK), CHUNK])
        points.append((rng.randrange(1, KILL_WRITES + 1), keep))
    return points


def killed_and_finished(program, work, name):
    """Killed at 52 points, inside writes and between them, the file carries
    its note, and the same command finishes it to the reference bytes."""
    scratch_keeps_notes(work)
    data = pattern(KILL_SIZE, 21)
    key = pattern(KILL_SIZE, 23)
    write("key.bin", key)
    write_secret("pw.txt", PASSWORD + b"\n")
    args, transform = next((a, t) for n, a, t in KILL_COMMANDS if n == name)
    expected = transform(data) if transform else xor(data, key)
    for write_number, keep in kill_points(sum(map(ord, name))):
        where = "%s stopped in write %d after %d bytes" % (name, write_number, keep)
        write("a.bin", data)
        killed_run(program, work, args, "a.bin", write_number, keep)
        check(has_note("a.bin"), "%s: no note on the file" % where)
        status, err = run(program, command_args(args, "a.bin"), work)
        # Stopped after its last byte, the run had completed, and only its
        # note is dropped.
        if (write_number - 1) * CHUNK + keep >= KILL_SIZE:
            check(status == 3 and "a.bin: The last %s of this file had completed" % name in err,
                  "%s: finish: exit %d, %s" % (where, status, err))
        else:
            check(status == 0 and "a.bin: Cipher completed" in err, "%s: finish: exit %d, %s" % (where, status, err))
        check(read("a.bin") == expected, "%s: finished, not the reference bytes" % where)
        check(not has_note("a.bin"), "%s: the note outlived the finish" % where)


def case_unfinished_runs(program, work):
    """A file left part-way: status reports it, the same command asks to
    finish it, another command, a wrong password and a wrong key are refused,
    an edited file cannot be told, forget drops the note; nothing changes
    on a refusal."""
    scratch_keeps_notes(work)
    data = pattern(KILL_SIZE, 25)
    key = pattern(KILL_SIZE, 27)
    write("key.bin", key)
    write("other-key.bin", pattern(KILL_SIZE, 29))
    write_secret("pw.txt", PASSWORD + b"\n")
    write_secret("wrong-pw.txt", b"not the password\n")
    at = 19 * CHUNK + 5000
    unfinished = "left part-way through invert at byte %d of %d" % (at, KILL_SIZE)

    write("a.bin", data)
    killed_run(program, work, ["invert"], "a.bin", 20, 5000)
    left = read("a.bin")
    result = subprocess.run([program, "status", "a.bin"], capture_output=True, text=True)
    check(result.returncode == 5 and result.stdout == "a.bin: %s; the file's bytes bear it out%s\n" % (unfinished, IN_ATTRIBUTE),
          "status: exit %d, %r" % (result.returncode, result.stdout))
    status, err = run(program, ["cycle", "--yes", "a.bin"], work)
    check(status == 3 and "a.bin: Unable to run cycle: the file was %s; finish it with invert first" % unfinished in err,
          "cycle: exit %d, %s" % (status, err))
    cli = Cli(program, ["invert", "a.bin"], work, terminal=True)
    cli.expect(("a.bin: %s. Finish it? [y/N] " % unfinished).encode())
    cli.type(b"n\n")
    status, err = cli.finish()
    check(status == 3 and "a.bin: Aborted" in err, "declined: exit %d, %s" % (status, err))
    check(read("a.bin") == left and has_note("a.bin"), "a refusal changed the file or its note")

    edited = bytearray(left)
    edited[100] ^= 1
    write("a.bin", bytes(edited))
    result = subprocess.run([program, "status", "a.bin"], capture_output=True, text=True)
    check(result.returncode == 6 and "Cannot tell where the unfinished run stopped" in result.stdout,
          "status of an edited file: exit %d, %r" % (result.returncode, result.stdout))
    status, err = run(program, ["invert", "--yes", "a.bin"], work)
    check(status == 3 and "Cannot tell where the unfinished run stopped" in err and "forget -- a.bin" in err,
          "invert of an edited file: exit %d, %s" % (status, err))
    check(read("a.bin") == bytes(edited), "an edited file was changed")
    status, err = run(program, ["forget", "a.bin"], work)
    check(status == 0 and not has_note("a.bin") and read("a.bin") == bytes(edited),
          "forget: exit %d, %s" % (status, err))
    result = subprocess.run([program, "status", "a.bin"], capture_output=True, text=True)
    check(result.returncode == 0 and result.stdout == "a.bin: no unfinished run\n",
          "status after forget: exit %d, %r" % (result.returncode, result.stdout))

    for args, wrong, message, secret in [
            (["rc4", "--password-file", "pw.txt"], ["rc4", "--password-file", "wrong-pw.txt"],
             "This is not the password the unfinished run was started with. Nothing was changed.", "password"),
            (["xor"], None, "This is not the key file the unfinished run was started with. Nothing was changed.",
             "key file")]:
        write("a.bin", data)
        killed_run(program, work, args, "a.bin", 30, 4096 * 3)
        left = read("a.bin")
        wrong_args = command_args(wrong, "a.bin") if wrong else ["xor", "--yes", "a.bin", "other-key.bin"]
        status, err = run(program, wrong_args, work)
        check(status == 3 and "a.bin: " + message in err, "%s: exit %d, %s" % (wrong_args, status, err))
        check(read("a.bin") == left and has_note("a.bin"), "%s changed the file" % wrong_args)
        result = subprocess.run([program, "status", "a.bin"], capture_output=True, text=True)
        check(result.returncode == 5 and result.stdout.endswith("without the %s%s\n" % (secret, IN_ATTRIBUTE)),
              "status: exit %d, %r" % (result.returncode, result.stdout))
        status, err = run(program, command_args(args, "a.bin"), work)
        expected = rc4(data, PASSWORD) if args[0] == "rc4" else xor(data, key)
        check(status == 0 and read("a.bin") == expected and not has_note("a.bin"),
              "%s finish: exit %d, %s" % (args[0], status, err))


def case_signal_at_prompts(program, work):
    """A stop request while a question waits starts nothing, and the
    terminal gets its echo back even when the question was the password."""
    data = pattern(SIZE, 19)
    write("a.bin", data)
    for args, prompt in [(["invert", "a.bin"], b"a.bin: Proceed? [y/N] "), (["rc4", "a.bin"], b"Password: ")]:
        cli = Cli(program, args, work, terminal=True)
        cli.expect(prompt)
        cli.type(b"half an ans")
        time.sleep(0.1)
        cli.proc.send_signal(signal.SIGINT)
        cli.proc.wait(timeout=30)
        echo = termios.tcgetattr(cli.master)[3] & termios.ECHO
        status, err = cli.finish()
        check(status == 4, "%s: exit %d, want 4: %s" % (args, status, err))
        check(echo, "%s: the terminal was left without echo" % args)
        check("Cipher completed" not in err and read("a.bin") == data, "%s: the file was touched" % args)


def case_quit_at_password_prompt(program, work):
    """Ctrl-\\ (SIGQUIT) at the password prompt ends the program without a
    core dump holding what was typed, and gives the terminal its echo
    back. Dumps are asked for here as a developer's shell may."""
    import resource
    check(open("/proc/sys/kernel/core_pattern").read().strip() == "core",
          "this machine sends dumps elsewhere than a core file beside the program; cannot look for one")
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    write("a.bin", pattern(SIZE, 51))
    cli = Cli(program, ["rc4", "a.bin"], work, terminal=True)
    cli.expect(b"Password: ")
    cli.type(b"secret typed in")
    cli.proc.send_signal(signal.SIGQUIT)
    cli.proc.wait(timeout=30)
    echo = termios.tcgetattr(cli.master)[3] & termios.ECHO
    status, err = cli.finish()
    check(status == -signal.SIGQUIT, "exit %d, want the end of SIGQUIT: %s" % (status, err))
    check(echo, "the terminal was left without echo")
    cores = [name for name in os.listdir(work) if name.startswith("core")]
    check(not cores, "a core dump was written: %s" % cores)


def case_stopped_at_password_prompt(program, work):
    """Ctrl-Z typed at either password prompt, after half a password: while
    the program is stopped the terminal echoes again for the shell, after fg
    (SIGCONT) the echo is off again and the same question goes on, and the
    password typed then keys the run (the terminal drops the half line at
    Ctrl-Z), never echoed."""
    data = pattern(SIZE, 55)
    half = len(PASSWORD) // 2
    for stopped_at in (b"Password: ", b"Password again: "):
        write("a.bin", data)
        cli = Cli(program, ["rc4", "a.bin"], work, terminal=True, job=True)

        def echo():
            return termios.tcgetattr(cli.master)[3] & termios.ECHO

        def state():
            try:
                now = process_state(cli.pid)
            except FileNotFoundError:
                now = "gone"
            if now in ("Z", "X", "gone"):
                while cli._pump(0.05):
                    pass
                raise Failure("%r: the program ended: %r" % (stopped_at, cli.seen))
            return now

        for prompt in (b"Password: ", b"Password again: "):
            cli.expect(prompt)
            if prompt != stopped_at:
                cli.type(PASSWORD + b"\n")
                continue
            check(not echo(), "%r: the prompt echoes" % prompt)
            # Ctrl-Z through the terminal, as typed: the terminal sends
            # SIGTSTP once it has taken in what was typed before it.
            cli.type(PASSWORD[:half] + b"\x1a")
            until("the program to stop", lambda: state() == "T")
            check(echo(), "%r: the terminal has no echo while the program is stopped" % prompt)
            os.kill(cli.pid, signal.SIGCONT)
            until("the echo to go off again", lambda: state() != "T" and not echo())
            cli.type(PASSWORD + b"\n")
        cli.expect(b"Proceed? [y/N] ")
        cli.type(b"y\n")
        status, err = cli.finish()
        check(status == 0 and "a.bin: Cipher completed" in err, "%r: exit %d, %r" % (stopped_at, status, err))
        check(PASSWORD[:half].decode() not in err, "%r: the password was echoed: %r" % (stopped_at, err))
        check(read("a.bin") == rc4(data, PASSWORD), "%r: not the RC4 of the password typed" % stopped_at)


def case_names_from_elsewhere(program, work):
    """Names chosen by someone else (an unpacked archive): a file named like
    an option, brought in by a wildcard, is refused before anything starts,
    and after -- it is a file like any other; control characters in a name
    reach the terminal escaped, in the argument parser's own messages too,
    and the command suggested to drop a note is quoted for the shell."""
    data = pattern(SIZE, 53)
    hint = ("is an option and also the name of a file here; put -- before the file names, as in: "
            "morvane-cli invert -- *")
    rows = [
        # files the wildcard brings in, the command, what -- lets it do to them
        ({"-y": pattern(SIZE, 57), "a.bin": data}, ["invert"], [], invert),
        ({"--password-file=.k": pattern(SIZE, 59), "a.bin": data}, ["rc4"], ["--password-file", ".k"],
         lambda d: rc4(d, PASSWORD)),
        ({"-y": pattern(SIZE, 57), "--password-file=.k": pattern(SIZE, 59), "a.bin": data}, ["invert"], [], invert),
    ]
    for number, (files, command, options, transform) in enumerate(rows):
        folder = os.path.join(work, "unpacked%d" % number)
        os.mkdir(folder)
        for name, content in files.items():
            write(os.path.join(folder, name), content)
        # The password file the name points at, which the wildcard leaves out.
        write_secret(os.path.join(folder, ".k"), PASSWORD + b"\n")
        # The shell's own wildcard, in the shell's own order.
        words = subprocess.run(["sh", "-c", 'printf "%s\\n" *'], cwd=folder, capture_output=True,
                               text=True).stdout.splitlines()
        check(sorted(words) == sorted(files), "the wildcard brought in %r" % words)
        first = next(word for word in words if word.startswith("-"))
        status, err = run("sh", ["-c", 'exec "$0" %s *' % " ".join(command), program], folder)
        check(status == 2 and "morvane-cli: '%s' %s\n" % (first, hint) in err and "Proceed" not in err,
              "%s * among %s: exit %d, %s" % (command[0], words, status, err))
        for name, content in files.items():
            check(read(os.path.join(folder, name)) == content, "%s * rewrote %s" % (command[0], name))
        status, err = run("sh", ["-c", 'exec "$0" %s --yes %s -- *' % (" ".join(command), " ".join(options)), program],
                          folder)
        check(status == 0, "%s -- * among %s: exit %d, %s" % (command[0], words, status, err))
        for name, content in files.items():
            check("%s: Cipher completed" % name in err and read(os.path.join(folder, name)) == transform(content),
                  "%s -- *: %s is not rewritten as a file: %s" % (command[0], name, err))

    tricky = "x\x1b[2K\rharmless.txt"
    escaped = "x\\x1b[2K\\x0dharmless.txt"
    write(tricky, data)
    write("t.bin", data)
    write("k.bin", data)
    status, err = run(program, ["invert", "--yes", "--", tricky], work)
    check(status == 0 and escaped + ": Cipher completed" in err and "\x1b" not in err,
          "escaped name: exit %d, %r" % (status, err))
    # Words the argument parser quotes back in its own messages.
    for args, said in [(["xor", "--yes", "--", "t.bin", "k.bin", tricky], "argument was not expected: " + escaped),
                       (["invert", "--yes", "--" + tricky, "t.bin"], "argument was not expected: --" + escaped),
                       (["invert", "--yes=" + tricky, "t.bin"], "Could not convert: --yes = " + escaped)]:
        status, err = run(program, args, work)
        check(status == 2 and "morvane-cli: " in err and said in err and "\x1b" not in err and "\r" not in err,
              "%r: exit %d, %r" % (args, status, err))
    check(read("t.bin") == data and read("k.bin") == data, "a mistaken command line rewrote a file")
    named = "a$(touch pwned)'b"
    write(named, data)
    os.setxattr(named, NOTE, b"not a note")
    result = subprocess.run([program, "status", "--", named], cwd=work, capture_output=True, text=True)
    hint = "morvane-cli forget -- 'a$(touch pwned)'\\''b'"
    check(result.returncode == 6 and hint in result.stdout, "status: exit %d, %r" % (result.returncode, result.stdout))
    pasted = result.stdout[result.stdout.index(hint):].splitlines()[0].replace("morvane-cli", program, 1)
    subprocess.run(["sh", "-c", pasted], cwd=work, capture_output=True)
    check(not os.path.exists("pwned"), "the suggested command ran a command in the name")
    check(NOTE not in os.listxattr(named), "the suggested command did not drop the note")


def case_completed_note_left(program, work):
    """A run stopped after its last byte but before its note went: status
    says it had completed, and the same command rewrites nothing, says so
    and drops the note, where it used to say "Cipher completed" for a file
    it left as it was."""
    scratch_keeps_notes(work)
    data = pattern(KILL_SIZE, 35)
    write("a.bin", data)
    killed_run(program, work, ["invert"], "a.bin", KILL_WRITES, 2 * CHUNK)
    check(read("a.bin") == invert(data) and has_note("a.bin"), "the run was not stopped between its end and its note's")
    result = subprocess.run([program, "status", "a.bin"], capture_output=True, text=True)
    check(result.returncode == 5 and result.stdout == "a.bin: the last invert of this file had completed; only its "
          "note is left%s\n" % IN_ATTRIBUTE, "status: exit %d, %r" % (result.returncode, result.stdout))
    status, err = run(program, ["invert", "--yes", "a.bin"], work)
    check(status == 3 and "a.bin: The last invert of this file had completed; only its note was left, and it is now "
          "removed. Nothing was changed; run invert again to undo it." in err and "Cipher completed" not in err,
          "invert: exit %d, %s" % (status, err))
    check(read("a.bin") == invert(data) and not has_note("a.bin"), "the file was rewritten or its note kept")


def traced_run(program, args, cwd, trace, calls):
    """Runs the program to its end under strace, which writes the system
    calls named in calls (comma-separated) to the file trace; fails unless
    the run exits 0."""
    # LeakSanitizer cannot look at a process that is traced, and ends it.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    result = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=" + calls, program] + args, cwd=cwd,
                            capture_output=True, text=True, env=env)
    check(result.returncode == 0, "traced run: exit %d, %s" % (result.returncode, result.stderr))


def traced_calls(trace):
    """The calls a trace of traced_run holds, in order: each as its name,
    its first argument when that is a descriptor (else None), the text of
    all its arguments, and what it returned."""
    call = re.compile(r"^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)")
    with open(trace) as f:
        for line in f:
            m = call.match(line)
            if m:
                first = m.group(2).split(",", 1)[0]
                yield m.group(1), int(first) if first.isdigit() else None, m.group(2), int(m.group(3)), line


def case_syncs_in_order(program, work):
    """The real system calls of a run, traced, against what a power cut may
    keep: each note is made durable by an fsync of the file (fdatasync need
    not carry an attribute to the disk) before any byte of its stretch is
    written, every byte is synced before the next note and before "Cipher
    completed", and the note goes only after that message."""
    scratch_keeps_notes(work)
    size = 40 * 1024 * 1024 + 12345  # three 16 MiB stretches, the last short
    write("a.bin", pattern(size, 37))
    trace = os.path.join(work, "trace.log")
    traced_run(program, ["invert", "--yes", "a.bin"], work, trace,
               "pwrite64,fsetxattr,fremovexattr,fsync,fdatasync,write")
    target = note = None
    dirty = note_pending = said = removed = False
    notes = writes = 0
    for name, fd, rest, ret, line in traced_calls(trace):
        if name == "pwrite64":
            target = fd if target is None else target
            check(fd == target, "writes to two descriptors: %s" % line)
            check(notes > 0 and not note_pending, "a byte written before its note was durable: %s" % line)
            dirty, writes = True, writes + 1
        elif name == "fsetxattr" and "user.morvane.run" in rest:
            check(not dirty, "a note stored before the bytes written under the last one were synced: %s" % line)
            note, note_pending, notes = fd, True, notes + 1
        elif name == "fsync" and ret == 0:
            if fd == note:
                note_pending = False
            if fd == target:
                dirty = False
        elif name == "fdatasync" and ret == 0 and fd == target:
            dirty = False
        elif name == "write" and fd == 2 and "Cipher completed" in rest:
            check(not dirty and not note_pending, "\"Cipher completed\" before the bytes were durable")
            said = True
        elif name == "fremovexattr":
            check(said, "the note removed before the run's end was said")
            removed = True
    check(notes >= 3 and writes > 0 and said and removed,
          "the trace did not show a whole run: %d notes, %d writes, said %s, removed %s"
          % (notes, writes, said, removed))


class Swapper:
    """Another process, on the other core, that keeps exchanging two names
    with renameat2 (RENAME_EXCHANGE), as another account could in a folder
    both may write; swaps counts the exchanges that took place, so that a
    race that never ran cannot pass for one the program won."""

    def __init__(self, a, b):
        import ctypes
        import mmap
        self.counter = mmap.mmap(-1, 8)
        libc = ctypes.CDLL(None, use_errno=True)
        sys_renameat2 = {"x86_64": 316, "aarch64": 276}[os.uname().machine]
        exchange, at_cwd = 2, -100  # RENAME_EXCHANGE, AT_FDCWD
        self.pid = os.fork()
        if self.pid == 0:
            try:
                count = ctypes.c_uint64.from_buffer(self.counter)
                while True:
                    if libc.syscall(sys_renameat2, at_cwd, a, at_cwd, b, exchange) == 0:
                        count.value += 1
            finally:
                os._exit(0)

    def swaps(self):
        return int.from_bytes(self.counter[:8], sys.byteorder)

    def stop(self):
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)


def case_xor_same_file_race(program, work):
    """A key path that another process keeps swapping between the target
    itself and a decoy (two symlinks exchanged): XOR either refuses, the
    target untouched, or uses the decoy, and never runs the target against
    itself, which would zero it for good. Both happen, with the swaps
    counted, or the race was never run."""
    data = pattern(8000, 41)
    decoy = pattern(8000, 43)
    write("decoy.bin", decoy)
    os.symlink("t.bin", "k")
    os.symlink("decoy.bin", "k2")
    runs = 1000
    outcomes = {"refused": 0, "decoy": 0}
    swapper = Swapper(b"k", b"k2")
    try:
        for _ in range(runs):
            write("t.bin", data)
            status, err = run(program, ["xor", "--yes", "t.bin", "k"], work)
            after = read("t.bin")
            check(after != bytes(len(data)), "a run zeroed the target: exit %d, %s" % (status, err))
            # Refused as the target itself, or as a link swapped between its
            # look and its open.
            if status == 3 and ("t.bin: Unable to carry out XOR cipher. Key file and target file are the same file."
                                in err or "t.bin: Unable to load specified key file" in err):
                check(after == data, "a refused run changed the target")
                outcomes["refused"] += 1
            elif status == 0 and "t.bin: Cipher completed" in err:
                check(after == xor(data, decoy), "a run that went ahead did not use the decoy")
                outcomes["decoy"] += 1
            else:
                raise Failure("exit %d, neither a refusal nor a run on the decoy: %s" % (status, err))
        swaps = swapper.swaps()
    finally:
        swapper.stop()
    print("%d swaps; of %d runs %d refused, %d on the decoy" % (swaps, runs, outcomes["refused"], outcomes["decoy"]))
    check(swaps > 0 and all(outcomes.values()),
          "the race was not run: %d swaps, outcomes %r" % (swaps, outcomes))


def unprotected_symlinks():
    """Turns off the kernel's own guard (fs.protected_symlinks, on by
    default in Debian), which refuses another's symlink in a sticky folder
    anyone may write before the program has a say, so that what is refused
    is the program's own doing. Returns the setting to put back."""
    setting = "/proc/sys/fs/protected_symlinks"
    try:
        with open(setting) as f:
            before = f.read().strip()
        with open(setting, "w") as f:
            f.write("0")
    except OSError as e:
        raise Failure("cannot turn off %s (%s); the case needs root on a system that lets it" % (setting, e))
    return before


def restore_symlinks(before):
    with open("/proc/sys/fs/protected_symlinks", "w") as f:
        f.write(before)


def case_steered_paths(program, work):
    """Names another account could steer: a key path swapped between a file
    and a FIFO ends every run promptly (a FIFO opened for reading waits for
    a writer for ever), refused or run on the file; a symlink another user
    owns in a folder others may write is not followed, for the target or the
    key, as the path's last name, on its way or behind a link of one's own,
    whatever the kernel's own guard says, while one's own is, and so is one
    the folder's owner made or one in a folder only its owner writes."""
    data = pattern(8000, 45)
    key = pattern(8000, 47)
    write("t.bin", data)
    write("key.bin", key)
    os.mkfifo("fifo")
    expected = data
    outcomes = {"refused": 0, "ran": 0}
    swapper = Swapper(b"key.bin", b"fifo")
    try:
        for _ in range(200):
            try:
                result = subprocess.run([program, "xor", "--yes", "t.bin", "key.bin"], cwd=work,
                                        capture_output=True, text=True, timeout=30)
            except subprocess.TimeoutExpired:
                raise Failure("a run stayed blocked on a FIFO swapped in for its key file")
            if result.returncode == 3 and "t.bin: Unable to load specified key file" in result.stderr:
                outcomes["refused"] += 1
            elif result.returncode == 0 and "t.bin: Cipher completed" in result.stderr:
                expected = xor(expected, key)
                outcomes["ran"] += 1
            else:
                raise Failure("exit %d, neither a refusal nor a run: %s" % (result.returncode, result.stderr))
            check(read("t.bin") == expected, "the target is not as the runs that went ahead leave it")
        swaps = swapper.swaps()
    finally:
        swapper.stop()
    print("%d swaps; %r" % (swaps, outcomes))
    check(swaps > 0 and all(outcomes.values()), "the race was not run: %d swaps, outcomes %r" % (swaps, outcomes))

    other_key = pattern(8000, 49)
    write("other-key.bin", other_key)
    rows = [
        # folder's mode, folder's owner, link's owner, followed
        (0o1777, 0, 1, False),  # a sticky folder anyone may write, as /tmp
        (0o777, 0, 1, False),  # the same without the sticky bit, which the kernel never guards
        (0o770, 0, 1, False),  # a group may write it
        (0o1777, 0, 0, True),  # one's own link
        (0o777, 1, 1, True),  # the folder's owner's link
        (0o755, 0, 1, True),  # only the folder's owner writes there, so the owner put it there
    ]
    before = unprotected_symlinks()
    try:
        for number, (mode, folder_owner, link_owner, followed) in enumerate(rows):
            where = "a link of uid %d in a folder of uid %d, mode %o" % (link_owner, folder_owner, mode)
            folder = "folder%d" % number
            os.mkdir(folder)
            os.chmod(folder, mode)
            os.chown(folder, folder_owner, folder_owner)
            # The link as the path's last name, as a folder on the way, and
            # behind a link of one's own that leads to it.
            link, via = os.path.join(folder, "link"), os.path.join(folder, "via")
            os.symlink(os.path.join(work, "mine.bin"), link)
            os.symlink(work, via)
            os.symlink(link, "own%d" % number)
            for way in (link, os.path.join(via, "mine.bin"), "own%d" % number):
                os.lchown(link, link_owner, link_owner)
                os.lchown(via, link_owner, link_owner)
                for args, message, after in [
                        (["invert", "--yes", way], way + ": Unable to load specified file",
                         {"mine.bin": invert(data), "other-key.bin": other_key}),
                        (["xor", "--yes", "other-key.bin", way], "other-key.bin: Unable to load specified key file",
                         {"mine.bin": data, "other-key.bin": xor(other_key, data)})]:
                    write("mine.bin", data)
                    write("other-key.bin", other_key)
                    status, err = run(program, args, work)
                    said = "%s, reached as %s, %s: exit %d, %s" % (where, way, args[0], status, err)
                    if followed:
                        check(status == 0 and "Cipher completed" in err, said)
                    else:
                        check(status == 3 and message in err, said)
                        after = {"mine.bin": data, "other-key.bin": other_key}
                    for name, expected in after.items():
                        check(read(name) == expected, "%s: %s is not as it should be" % (said, name))
    finally:
        restore_symlinks(before)


def case_one_run_per_file(program, work):
    """A run holds its target, and an XOR run its key file, until it ends:
    another run on either is refused at once with nothing changed, the
    file ends transformed exactly once, and runs of other files go on."""
    data = pattern(KILL_SIZE, 31)
    key = pattern(KILL_SIZE, 33)
    busy = "Another run is rewriting this file. Nothing was changed."
    key_busy = "Another run is rewriting the key file. Nothing was changed."
    cases = [
        # held run, on what, then another run, its message, what the held run leaves
        (["invert", "--yes", "t.bin"], "t.bin", ["invert", "--yes", "t.bin"], "t.bin: " + busy,
         {"t.bin": invert(data), "k.bin": key}),
        (["invert", "--yes", "t.bin"], "t.bin", ["xor", "--yes", "t.bin", "k.bin"], "t.bin: " + busy,
         {"t.bin": invert(data), "k.bin": key}),
        (["invert", "--yes", "k.bin"], "k.bin", ["xor", "--yes", "t.bin", "k.bin"], "t.bin: " + key_busy,
         {"t.bin": data, "k.bin": invert(key)}),
        (["xor", "--yes", "t.bin", "k.bin"], "t.bin", ["invert", "--yes", "k.bin"], "k.bin: " + busy,
         {"t.bin": xor(data, key), "k.bin": key}),
    ]
    for held_args, held_file, other, message, after in cases:
        where = "%s while %s is held" % (" ".join(other), " ".join(held_args))
        write("t.bin", data)
        write("k.bin", key)
        held = Cli(program, held_args, work, env=held_at(os.path.join(work, held_file), 5 * CHUNK + 100))
        try:
            wait_until_stopped(held.proc)
            status, err = run(program, other, work)
            check(status == 3 and message in err, "%s: exit %d, %s" % (where, status, err))
        finally:
            held.proc.send_signal(signal.SIGCONT)
        status, err = held.finish()
        check(status == 0 and "Cipher completed" in err, "%s: the held run: exit %d, %s" % (where, status, err))
        for name, expected in after.items():
            check(read(name) == expected, "%s: %s is not as the held run alone leaves it" % (where, name))


def case_notes_of_a_held_file(program, work):
    """status and forget on a file another run is rewriting, held mid-way:
    status says so and exit 3, forget refuses with nothing changed and exit
    3, leaving the note the run keeps, and both go on to the next file;
    let go, the run completes, the file transformed exactly once and its
    note gone."""
    scratch_keeps_notes(work)
    data = pattern(KILL_SIZE, 61)
    key = pattern(KILL_SIZE, 63)
    write("key.bin", key)
    write("idle.bin", data)
    for held_args, transform in [(["invert", "--yes", "a.bin"], invert),
                                 (["xor", "--yes", "a.bin", "key.bin"], lambda d: xor(d, key))]:
        where = "while %s is held" % " ".join(held_args)
        write("a.bin", data)
        held = Cli(program, held_args, work, env=held_at(os.path.join(work, "a.bin"), 5 * CHUNK + 100))
        try:
            wait_until_stopped(held.proc)
            midway = read("a.bin")
            check(has_note("a.bin") and midway != data, "%s: the run was not held mid-way under its note" % where)
            result = subprocess.run([program, "status", "a.bin", "idle.bin"], cwd=work, capture_output=True,
                                    text=True)
            check(result.returncode == 3 and result.stdout == "a.bin: another run is rewriting this file\n"
                  "idle.bin: no unfinished run\n", "%s: status: exit %d, %r, %r"
                  % (where, result.returncode, result.stdout, result.stderr))
            status, err = run(program, ["forget", "a.bin", "idle.bin"], work)
            check(status == 3 and "a.bin: Another run is rewriting this file. Nothing was changed.\n" in err and
                  "idle.bin: no unfinished run" in err, "%s: forget: exit %d, %r" % (where, status, err))
            check(has_note("a.bin") and read("a.bin") == midway, "%s: forget changed the file or its note" % where)
        finally:
            held.proc.send_signal(signal.SIGCONT)
        status, err = held.finish()
        check(status == 0 and "a.bin: Cipher completed" in err, "%s: the held run: exit %d, %s" % (where, status, err))
        check(read("a.bin") == transform(data), "%s: the file is not transformed exactly once" % where)
        check(not has_note("a.bin"), "%s: the note outlived the run" % where)
    check(read("idle.bin") == data and read("key.bin") == key, "a file the runs did not name was changed")


CASES = {
    "names-from-elsewhere": case_names_from_elsewhere,
    "quit-at-password-prompt": case_quit_at_password_prompt,
    "stopped-at-password-prompt": case_stopped_at_password_prompt,
    "steered-paths": case_steered_paths,
    "xor-same-file-race": case_xor_same_file_race,
    "syncs-in-order": case_syncs_in_order,
    "completed-note-left": case_completed_note_left,
    "one-run-per-file": case_one_run_per_file,
    "notes-of-a-held-file": case_notes_of_a_held_file,
    "commands": case_commands,
    "confirm-on-terminal": case_confirm_on_terminal,
    "password-on-terminal": case_password_on_terminal,
    "password-file": case_password_file,
    "refusals": case_refusals,
    "failure-mid-run": case_failure_mid_run,
    "signal-at-prompts": case_signal_at_prompts,
    "signal-during-run-INT": lambda p, w: signal_during_run(p, w, signal.SIGINT),
    "signal-during-run-TERM": lambda p, w: signal_during_run(p, w, signal.SIGTERM),
    "signal-during-run-HUP": lambda p, w: signal_during_run(p, w, signal.SIGHUP),
    "killed-invert": lambda p, w: killed_and_finished(p, w, "invert"),
    "killed-cycle": lambda p, w: killed_and_finished(p, w, "cycle"),
    "killed-rc4": lambda p, w: killed_and_finished(p, w, "rc4"),
    "killed-xor": lambda p, w: killed_and_finished(p, w, "xor"),
    "unfinished-runs": case_unfinished_runs,
}


def main():
    program, case = os.path.abspath(sys.argv[1]), sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="morvane-cli-") as work:
        os.chdir(work)
        try:
            CASES[case](program, work)
        except Failure as failure:
            print("FAIL:", failure)
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
