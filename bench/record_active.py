#!/usr/bin/env python3
"""Writes a brickduel-headless script of an active two-player game: past the
intro, both players press a key every 100-300 ms (moves and rotations, now
and then a drop), with a `record FILE` command when the first round starts.
A `p` every 20 s starts a new game when the last one has ended (in a round it
is no key). Usage: record_active.py SEED MINUTES RECORD_FILE"""
import random
import sys

seed, minutes, path = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
r = random.Random(seed)
print(f"seed {seed}\nkey <Space>\nwait 2000 ms\nkey <Space>\nwait 500 ms\nkey p\nwait 300 ms\nrecord {path}")
t, next_p = 0, 20000
while t < minutes * 60000:
    wait = r.randint(100, 300)
    t += wait
    one = r.random() < 0.5
    if r.random() < 0.06:
        key = "<Space>" if one else "<Enter>"
    else:
        key = r.choice(["e", "c", "d", "e", "c"] if one else ["8", "2", "5", "8", "2"])
    print(f"wait {wait} ms\nkey {key}")
    if t >= next_p:
        print("key p")
        next_p += 20000
