"""Guessing codes against a host on loopback, from many addresses at once.

Keeps CONCURRENCY connections open, each from one of ADDRESSES loopback
addresses (127.0.0.1 first, the friend's own through an ssh tunnel), each
saying hello with a wrong join code and waiting up to WAIT_MS for the
answer: a long wait is a guesser who reads the answers, a short one a
guesser who takes "no welcome yet" for a wrong code. Halfway through, the
friend joins from 127.0.0.1 with the right code. Bounded: SECONDS long,
loopback only.

Usage: python3 net_guess.py PORT JOIN_CODE SECONDS ADDRESSES CONCURRENCY WAIT_MS NAME
Prints: guess NAME hellos_per_s H answers_per_s A busy B unanswered U friend_ms F
"""
import selectors
import socket
import struct
import sys
import time

port, code = int(sys.argv[1]), sys.argv[2]
seconds, addresses, concurrency = float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
wait = int(sys.argv[6]) / 1000.0
name = sys.argv[7]


def hello(text):
    payload = b"BRKD" + bytes([4, 1, len(text)]) + text.encode()
    return b"H" + struct.pack("<H", len(payload)) + payload


WRONG = hello("0000-0000-0000-0000")
sel = selectors.DefaultSelector()
counts = {"hellos": 0, "answers": 0, "busy": 0, "unanswered": 0}
next_address = 0
friend = {"start": None, "ms": None}


def open_one(source, message, role):
    s = socket.socket()
    s.setblocking(False)
    s.bind((source, 0))
    try:
        s.connect(("127.0.0.1", port))
    except BlockingIOError:
        pass
    except OSError:
        s.close()
        return
    sel.register(s, selectors.EVENT_WRITE, {"role": role, "message": message, "since": time.monotonic(), "in": b""})


def refill():
    global next_address
    while len(sel.get_map()) < concurrency:
        source = "127.0.0.%d" % (1 + next_address % addresses)
        next_address += 1
        open_one(source, WRONG, "guess")


def finish(key, outcome):
    sel.unregister(key.fileobj)
    key.fileobj.close()
    if key.data["role"] == "friend":
        if outcome == "welcome":
            friend["ms"] = (time.monotonic() - friend["start"]) * 1000
        else:
            friend["ms"] = "refused:" + outcome
        return
    counts[outcome] = counts.get(outcome, 0) + 1


start = time.monotonic()
end = start + seconds
refill()
while time.monotonic() < end:
    now = time.monotonic()
    if friend["start"] is None and now - start >= seconds / 2:
        friend["start"] = now
        open_one("127.0.0.1", hello(code), "friend")
    for key, events in sel.select(0.005):
        data = key.data
        if events & selectors.EVENT_WRITE:
            try:
                key.fileobj.send(data["message"])
            except OSError:
                finish(key, "unanswered")
                continue
            if data["role"] == "guess":
                counts["hellos"] += 1
            data["since"] = time.monotonic()
            sel.modify(key.fileobj, selectors.EVENT_READ, data)
            continue
        try:
            got = key.fileobj.recv(4096)
        except OSError:
            got = b""
        if not got:
            finish(key, "unanswered")
            continue
        data["in"] += got
        kind = data["in"][:1]
        if kind == b"W":
            finish(key, "welcome")
        elif kind == b"R" and len(data["in"]) >= 4:
            finish(key, "busy" if data["in"][3] == 3 else "answers")
    now = time.monotonic()
    for key in list(sel.get_map().values()):
        if key.data["role"] == "guess" and key.data.get("in") == b"" and now - key.data["since"] > wait:
            finish(key, "abandoned")
    refill()

elapsed = time.monotonic() - start
for key in list(sel.get_map().values()):
    key.fileobj.close()
friend_ms = friend["ms"] if isinstance(friend["ms"], str) else ("%.0f" % friend["ms"] if friend["ms"] else "none")
print("guess %s hellos_per_s %.0f answers_per_s %.1f busy %d unanswered %d abandoned %d friend_ms %s" % (
    name, counts["hellos"] / elapsed, counts["answers"] / elapsed, counts["busy"], counts["unanswered"],
    counts.get("abandoned", 0), friend_ms))
