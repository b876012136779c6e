#!/usr/bin/env python3
"""Presses keys on a tmux terminal for the prediction benchmark.

  bench/predict_keys.py taps LOG TMUX_SOCKET COUNT KEY [KEY ...]
each key just after the program behind bench/pty_relay.py (logging to LOG)
wrote something (a gravity step, most often), so no gravity step falls
between a key and its answer: the first output after a key is the key's.
Waits up to a second for each key's answer before the next.

  bench/predict_keys.py play TMUX_SOCKET SECONDS SEED
a player's keys at a player's pace (a burst of taps and turns, now and
then a drop), for the corrections count.
"""
import os
import random
import subprocess
import sys
import time


def press(sock, key):
    subprocess.run(["tmux", "-L", sock, "-f", "/dev/null", "send-keys", "-t", "main", key], check=False)


def wait_output(path, at, limit):
    """Waits for an "O" line after byte offset `at`; the new offset."""
    until = time.monotonic() + limit
    while time.monotonic() < until:
        with open(path) as f:
            f.seek(at)
            text = f.read()
        whole = text[: text.rfind("\n") + 1]
        at += len(whole.encode())
        if any(line.startswith("O ") for line in whole.splitlines()):
            return at
        time.sleep(0.002)
    return at


def taps(log, sock, count, keys):
    at = os.path.getsize(log)
    for i in range(count):
        wait_output(log, at, 1.5)
        time.sleep(0.06)
        at = os.path.getsize(log)
        press(sock, keys[i % len(keys)])
        wait_output(log, at, 1.0)
        time.sleep(0.05)
        at = os.path.getsize(log)


def play(sock, seconds, seed):
    rng = random.Random(seed)
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        for _ in range(rng.randint(2, 6)):
            press(sock, rng.choice(["8", "2", "5", "8", "2"]))
            time.sleep(rng.uniform(0.06, 0.16))
        if rng.random() < 0.3:
            press(sock, "Enter")
        time.sleep(rng.uniform(0.2, 0.6))


def main():
    if sys.argv[1] == "taps":
        taps(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5:])
    else:
        play(sys.argv[2], float(sys.argv[3]), int(sys.argv[4]))


if __name__ == "__main__":
    main()
