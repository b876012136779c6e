#!/usr/bin/env python3
"""Key latency: a key written to a program's pty until its effect arrives on
the screen side of the pty (the first output byte after the key), over many
keys sent at random moments. The program must answer every key with output
and show "terminal probe" once started (tests/e2e/terminal_probe does).

Usage: bench/key_latency.py PROGRAM [KEYS]
Prints "key_latency_ms median P90 MAX".
"""
import fcntl
import os
import pty
import random
import select
import struct
import sys
import termios
import time


def read_for(fd, seconds):
    """Everything the program writes within `seconds`."""
    data = b""
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return data
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                data += os.read(fd, 65536)
            except OSError:
                return data


def main():
    program = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update(TERM="xterm-256color", LANG="C.UTF-8", SDL_AUDIODRIVER="dummy")
        os.execv(program, [program])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    seen = b""
    deadline = time.monotonic() + 10
    while b"terminal probe" not in seen and time.monotonic() < deadline:
        seen += read_for(fd, 0.1)
    if b"terminal probe" not in seen:
        sys.exit("key_latency: the program did not start")
    read_for(fd, 0.3)
    rng = random.Random(1)
    latencies = []
    for i in range(count):
        read_for(fd, rng.uniform(0.01, 0.08))  # land at a random point of a tick
        key = b"0123456789"[i % 10:i % 10 + 1]  # keys with no other meaning to the probe
        start = time.perf_counter()
        os.write(fd, key)
        ready, _, _ = select.select([fd], [], [], 2.0)
        if not ready:
            sys.exit("key_latency: no answer to a key")
        latencies.append((time.perf_counter() - start) * 1000)
        os.read(fd, 65536)
    os.write(fd, b"\x1b")
    read_for(fd, 0.3)
    try:
        os.kill(pid, 15)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    latencies.sort()
    median = latencies[len(latencies) // 2]
    p90 = latencies[int(len(latencies) * 0.9)]
    print("key_latency_ms %.3f %.3f %.3f" % (median, p90, latencies[-1]))


if __name__ == "__main__":
    main()
