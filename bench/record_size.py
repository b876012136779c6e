#!/usr/bin/env python3
"""The size of a recording per minute, as written and as the terminal's
writer would write it (a zlib sync flush every second of the stream, which
a headless run, far faster than real time, does not reach; a new segment
at each seek point; the index as written).
Usage: record_size.py RECORDING  ->  "kib_per_min WRITTEN FLUSHED_EACH_SECOND"
"""
import struct
import sys
import zlib

data = open(sys.argv[1], "rb").read()
head = 8 + 1 + 1 + data[9] + 8
# The segments, one zlib stream each, up to the index (format 2), or the one stream (format 1).
plain, at = b"", head
while at < len(data) and data[at:at + 8] != b"BRKDIDX\x1a":
    segment = zlib.decompressobj()
    plain += segment.decompress(data[at:])
    if not segment.eof:
        break
    at = len(data) - len(segment.unused_data)
index = len(data) - at if data[at:at + 8] == b"BRKDIDX\x1a" else 0
frames, at = [], 0
while at + 3 <= len(plain):
    length = plain[at + 1] | plain[at + 2] << 8
    frames.append((struct.unpack("<I", plain[at + 3:at + 7])[0], plain[at:at + 3 + length]))
    at += 3 + length
packer, out, flushed = zlib.compressobj(9), b"", frames[0][0]
for ms, message in frames:
    if message[:1] == b"M" and out:  # a seek point: the segment ends, the next begins
        out += packer.flush()
        packer = zlib.compressobj(9)
    if ms - flushed >= 1000:
        out += packer.flush(zlib.Z_SYNC_FLUSH)
        flushed = ms
    out += packer.compress(message)
out += packer.flush()
minutes = max(frames[-1][0] - frames[0][0], 1) / 60000
print("kib_per_min %.2f %.2f" % (len(data) / 1024 / minutes, (head + len(out) + index) / 1024 / minutes))
