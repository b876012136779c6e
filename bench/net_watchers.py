#!/usr/bin/env python3
"""Watchers for the network benchmark: COUNT connections to a host with its
watch code, each reading all it is sent; what the first one receives is
logged with its monotonic time, one line a chunk: "R SECONDS BYTES".
Runs until it is killed or the host ends.

Usage: bench/net_watchers.py HOST PORT CODE COUNT LOG
"""
import select
import socket
import struct
import sys
import time


def main():
    host, port, code = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode()
    count, log_path = int(sys.argv[4]), sys.argv[5]
    hello = b"BRKD" + bytes([4, 2, len(code)]) + code  # protocol 4, a watcher
    message = b"H" + struct.pack("<H", len(hello)) + hello
    watchers = []
    for _ in range(count):
        s = socket.create_connection((host, port))
        s.sendall(message)
        watchers.append(s)
    first = watchers[0]
    with open(log_path, "w", buffering=1) as log:
        while watchers:
            ready, _, _ = select.select(watchers, [], [])
            now = time.monotonic()
            for s in ready:
                data = s.recv(65536)
                if not data:
                    watchers.remove(s)
                elif s is first:
                    log.write("R %.6f %d\n" % (now, len(data)))


if __name__ == "__main__":
    main()
