#!/usr/bin/env python3
"""Figures from the network benchmark's logs (bench/pty_relay.py's "I"/"O"
lines, bench/net_watchers.py's "R" lines), between two monotonic times.

Usage: bench/net_measure.py bytes LOG KIND START END
         prints the bytes per second of the KIND lines
       bench/net_measure.py latency LOG START END [LIMIT]
         from each input chunk to the next output chunk (answered within
         LIMIT seconds, default 0.2): "MEDIAN P99 MAX answered N unanswered U" in ms
"""
import sys

from traffic import key_latencies


def chunks(path):
    for line in open(path):
        kind, t, n = line.split()
        yield kind, float(t), int(n)


def main():
    what, path = sys.argv[1], sys.argv[2]
    if what == "bytes":
        kind, start, end = sys.argv[3], float(sys.argv[4]), float(sys.argv[5])
        total = sum(n for k, t, n in chunks(path) if k == kind and start <= t < end)
        print("%.1f" % (total / (end - start)))
        return
    start, end = float(sys.argv[3]), float(sys.argv[4])
    limit = float(sys.argv[5]) if len(sys.argv) > 5 else 0.2
    latencies, missed = key_latencies(list(chunks(path)), start, end, limit)
    if not latencies:
        print("- - - answered 0 unanswered %d" % missed)
        return
    pick = lambda q: latencies[min(len(latencies) - 1, int(len(latencies) * q))]
    print("%.3f %.3f %.3f answered %d unanswered %d" % (pick(0.5), pick(0.99), latencies[-1], len(latencies), missed))


if __name__ == "__main__":
    main()
