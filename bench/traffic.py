#!/usr/bin/env python3
"""Reads a pty_relay.py log and reports, between two monotonic times:
output bytes per second, the most output in any one-second window, and
the latency from each input chunk to the next output chunk (keys answered
within LIMIT seconds; others are counted as unanswered).

Usage: bench/traffic.py LOG IDLE_START IDLE_END [KEYS_START KEYS_END [LIMIT]]
Prints "bytes_per_s B max_1s M" and, with a key window,
"latency_ms MEDIAN P90 MAX answered N unanswered U".
"""
import sys


def key_latencies(chunks, start, end, limit):
    """From each input chunk ("I") in [start, end) to the next output chunk
    ("O"): the answered ones in ms, sorted, and how many were not answered
    within limit seconds. chunks: (kind, seconds, bytes) in time order."""
    outputs = [t for kind, t, _ in chunks if kind == "O"]
    latencies, missed, oi = [], 0, 0
    for kind, t, _ in chunks:
        if kind != "I" or not start <= t < end:
            continue
        while oi < len(outputs) and outputs[oi] < t:
            oi += 1
        if oi < len(outputs) and outputs[oi] - t <= limit:
            latencies.append((outputs[oi] - t) * 1000)
        else:
            missed += 1
    return sorted(latencies), missed


def main():
    log = [line.split() for line in open(sys.argv[1])]
    chunks = [(kind, float(t), int(n)) for kind, t, n in log]
    start, end = float(sys.argv[2]), float(sys.argv[3])
    out = [(t, n) for kind, t, n in chunks if kind == "O" and start <= t < end]
    total = sum(n for _, n in out)
    peak = 0
    j = 0
    window = 0
    for i, (t, n) in enumerate(out):  # sliding one-second window ending at each chunk
        window += n
        while out[j][0] <= t - 1.0:
            window -= out[j][1]
            j += 1
        peak = max(peak, window)
    print("bytes_per_s %.1f max_1s %d" % (total / (end - start), peak))
    if len(sys.argv) > 5:
        k0, k1 = float(sys.argv[4]), float(sys.argv[5])
        limit = float(sys.argv[6]) if len(sys.argv) > 6 else 0.2
        latencies, missed = key_latencies(chunks, k0, k1, limit)
        if latencies:
            print("latency_ms %.3f %.3f %.3f answered %d unanswered %d" % (
                latencies[len(latencies) // 2], latencies[int(len(latencies) * 0.9)],
                latencies[-1], len(latencies), missed))
        else:
            print("latency_ms - - - answered 0 unanswered %d" % missed)


if __name__ == "__main__":
    main()
