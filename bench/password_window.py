"""How long another local user can read a run's password in its process list.

A poller running as `nobody` reads /proc/PID/cmdline of each run as fast as it can, from the moment the run's process
exists until it ends. The launcher holds each run between fork and exec until the poller is watching it, so that no
run starts unseen. Two ways to give the password:

  option  `-p PASSWORD` on the command line: in how many runs the poller saw it, and for how long after the exec
          (from the first read of the new command line to the last read that still held the password);
  input   the password as a line of standard input: in how many runs the poller saw it (none, if all is well), and
          how many runs succeeded.

Run as root (for `nobody`), with the password in RUN_PASSWORD. Prints one line per mode.
"""

import argparse
import os
import pwd
import statistics
import sys
import time


def poller(commands, answers, password, program):
    """Child, as nobody: for each PID read from `commands`, watches it and writes back 'seen first last reads'."""
    while True:
        line = os.read(commands, 64)
        if not line:
            return
        pid = int(line)
        path = f"/proc/{pid}/cmdline"
        os.write(answers, b"watching\n")
        first_new = last_seen = None
        reads = 0
        while True:
            try:
                fd = os.open(path, os.O_RDONLY)
                text = os.read(fd, 65536)
                os.close(fd)
            except OSError:
                break
            if not text:
                break  # a zombie: the run has ended
            reads += 1
            now = time.monotonic_ns()
            if not text.startswith(program):
                continue  # still the launcher, before the exec
            if first_new is None:
                first_new = now
            if password in text:
                last_seen = now
        seen = 0 if last_seen is None else 1
        window = 0 if last_seen is None or first_new is None else last_seen - first_new
        os.write(answers, f"{seen} {window} {reads}\n".encode())


def run_once(argv, stdin_text, commands, answers):
    go_read, go_write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(go_write)
        os.read(go_read, 1)
        if stdin_text is not None:
            data_read, data_write = os.pipe()
            os.write(data_write, stdin_text)
            os.close(data_write)
            os.dup2(data_read, 0)
        else:
            devnull = os.open("/dev/null", os.O_RDONLY)
            os.dup2(devnull, 0)
        out = os.open("/dev/null", os.O_WRONLY)
        os.dup2(out, 1)
        os.dup2(out, 2)
        os.setsid()
        os.execve(argv[0], argv, {k: v for k, v in os.environ.items() if k != "RUN_PASSWORD"})
    os.close(go_read)
    os.write(commands, f"{pid}\n".encode())
    assert os.read(answers, 64) == b"watching\n"
    os.write(go_write, b"x")
    os.close(go_write)
    _, status = os.waitpid(pid, 0)
    seen, window, reads = (int(x) for x in os.read(answers, 128).split())
    return seen, window, reads, os.waitstatus_to_exitcode(status)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--modes", default="option,input")
    parser.add_argument("arguments", nargs=argparse.REMAINDER, help="the run's arguments, after --")
    options = parser.parse_args()
    arguments = [a for a in options.arguments if a != "--"]
    program = os.path.abspath(options.program)
    # Not an argument: the poller would find it in this script's own process list.
    password = os.environ["RUN_PASSWORD"].encode()

    commands_read, commands_write = os.pipe()
    answers_read, answers_write = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(commands_write)
        os.close(answers_read)
        nobody = pwd.getpwnam("nobody")
        os.setgroups([])
        os.setgid(nobody.pw_gid)
        os.setuid(nobody.pw_uid)
        poller(commands_read, answers_write, password, program.encode())
        os._exit(0)
    os.close(commands_read)
    os.close(answers_write)

    for mode in options.modes.split(","):
        if mode == "option":
            argv, stdin_text = [program] + arguments + ["-p", password.decode()], None
        else:
            argv, stdin_text = [program] + arguments, password + b"\n"
        seen = succeeded = 0
        windows, reads = [], []
        for _ in range(options.runs):
            s, window, r, code = run_once(argv, stdin_text, commands_write, answers_read)
            seen += s
            succeeded += code == 0
            reads.append(r)
            if s:
                windows.append(window / 1e6)
        line = f"{mode}: {options.runs} runs, {succeeded} succeeded, password seen in {seen}"
        if windows:
            line += (f", window ms median {statistics.median(windows):.2f} min {min(windows):.2f}"
                     f" max {max(windows):.2f}")
        line += f", reads a run median {statistics.median(reads):.0f}"
        print(line, flush=True)
    os.close(commands_write)
    os.waitpid(child, 0)


if __name__ == "__main__":
    sys.exit(main())
