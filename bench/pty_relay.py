#!/usr/bin/env python3
"""A pty between a terminal and a program, logging the traffic: the program
runs on a pty of its own (same size as ours, resized with ours); bytes typed
at our terminal go to it and its output comes back to our terminal. Each
chunk is logged with its monotonic time, so benchmarks can count the bytes
the program writes and the time from a key to its answer.

Usage: bench/pty_relay.py LOG PIDFILE PROGRAM [ARGS...]
LOG lines: "I SECONDS BYTES" for input passed to the program,
"O SECONDS BYTES" for output read from it. PIDFILE gets the program's pid.
Exits with the program's exit status.
"""
import fcntl
import os
import pty
import select
import signal
import sys
import termios
import time
import tty


def copy_size(src, dst):
    try:
        size = fcntl.ioctl(src, termios.TIOCGWINSZ, b"\0" * 8)
        fcntl.ioctl(dst, termios.TIOCSWINSZ, size)
    except OSError:
        pass


def main():
    log_path, pid_path, program = sys.argv[1], sys.argv[2], sys.argv[3:]
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(program[0], program)
    copy_size(0, master)
    with open(pid_path + ".tmp", "w") as f:
        f.write("%d\n" % pid)
    os.rename(pid_path + ".tmp", pid_path)

    def on_winch(*_):
        copy_size(0, master)
        os.kill(pid, signal.SIGWINCH)

    signal.signal(signal.SIGWINCH, on_winch)
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    log = open(log_path, "w", buffering=1)
    try:
        while True:
            try:
                ready, _, _ = select.select([0, master], [], [])
            except InterruptedError:
                continue
            now = time.monotonic()
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    break
                if not data:
                    break
                log.write("O %.6f %d\n" % (now, len(data)))
                os.write(1, data)
            if 0 in ready:
                data = os.read(0, 4096)
                if not data:
                    break
                log.write("I %.6f %d\n" % (now, len(data)))
                os.write(master, data)
    finally:
        termios.tcsetattr(0, termios.TCSADRAIN, saved)
        log.close()
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        sys.exit(128 + os.WTERMSIG(status))
    sys.exit(os.WEXITSTATUS(status))


if __name__ == "__main__":
    main()
