#!/usr/bin/env python3
"""A delaying relay for tests and benchmarks: it listens on loopback and
forwards each connection to a target on loopback, holding every chunk of
bytes for a set one-way delay (plus up to +-jitter) in each direction, so a
client can play a host or a server as if it were far away. Bytes keep
their order: a chunk never leaves before the one read before it, so the
jitter only stretches the gaps. The kernel's netem is not on these
machines; this is the project's stand-in for it.

Usage: tools/delay_relay.py TARGET_PORT ONE_WAY_MS [JITTER_MS] [--listen PORT] [--seed N] [--log FILE]
The target is 127.0.0.1:TARGET_PORT, the relay listens on 127.0.0.1:PORT
(0, the default: a port the system picks) and prints the port it listens
on as its first line. Loopback only: both ends are 127.0.0.1, so nothing
can be relayed to or from another machine. Ends on SIGTERM or SIGINT.
SIGUSR1 holds every byte on its way to the clients (from the target) until
SIGUSR2 lets them go, in order: a test can then tell what a client shows
of its own accord from what the target sent it.
With --log, each connection's bytes are counted and a line appended to
FILE as it ends (or as the relay ends): "connection N down BYTES up BYTES
seconds S" (down: from the target to the client).
"""
import asyncio
import random
import signal
import sys
import time

LOOPBACK = "127.0.0.1"
CHUNK = 65536
MAX_CONNECTIONS = 32


class Direction:
    """One way of one connection: what was read, each with the time it is due."""

    def __init__(self, delay, jitter, rng):
        self.delay, self.jitter, self.rng = delay, jitter, rng
        self.queue = asyncio.Queue()
        self.last_due = 0.0
        self.bytes = 0

    def due(self):
        wobble = self.rng.uniform(-self.jitter, self.jitter) if self.jitter > 0 else 0.0
        self.last_due = max(self.last_due, time.monotonic() + max(0.0, self.delay + wobble))
        return self.last_due


async def pump_in(reader, way):
    try:
        while True:
            data = await reader.read(CHUNK)
            if not data:
                break
            way.bytes += len(data)
            way.queue.put_nowait((way.due(), data))
    except (ConnectionError, OSError):
        pass
    way.queue.put_nowait((way.due(), b""))


async def pump_out(writer, way, flowing=None):
    try:
        while True:
            due, data = await way.queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if flowing is not None:
                await flowing.wait()
            if not data:
                if writer.can_write_eof():
                    writer.write_eof()
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass


class Relay:
    def __init__(self, target_port, delay, jitter, seed, log):
        self.target_port, self.delay, self.jitter, self.log = target_port, delay, jitter, log
        self.rng = random.Random(seed)
        self.live = 0
        self.count = 0
        self.open = {}
        self.flowing = asyncio.Event()
        self.flowing.set()

    def report(self, number):
        up, down, since = self.open.pop(number, (None, None, 0))
        if self.log and up is not None:
            with open(self.log, "a") as f:
                f.write("connection %d down %d up %d seconds %.3f\n" % (number, down.bytes, up.bytes, time.monotonic() - since))

    def report_all(self):
        for number in list(self.open):
            self.report(number)

    async def serve(self, client_reader, client_writer):
        if self.live >= MAX_CONNECTIONS:
            client_writer.close()
            return
        self.live += 1
        try:
            host_reader, host_writer = await asyncio.open_connection(LOOPBACK, self.target_port)
        except OSError:
            self.live -= 1
            client_writer.close()
            return
        up = Direction(self.delay, self.jitter, self.rng)
        down = Direction(self.delay, self.jitter, self.rng)
        self.count += 1
        number = self.count
        self.open[number] = (up, down, time.monotonic())
        try:
            await asyncio.gather(pump_in(client_reader, up), pump_out(host_writer, up),
                                 pump_in(host_reader, down), pump_out(client_writer, down, self.flowing))
        except asyncio.CancelledError:
            pass
        for writer in (client_writer, host_writer):
            writer.close()
        self.report(number)
        self.live -= 1


def number(text, what):
    try:
        value = float(text)
    except ValueError:
        sys.exit("delay_relay: %s must be a number, not %r" % (what, text))
    if value < 0:
        sys.exit("delay_relay: %s must not be negative" % what)
    return value


async def main(argv):
    args, listen_port, seed, log = [], 0, None, None
    it = iter(argv)
    for arg in it:
        if arg == "--listen":
            listen_port = int(number(next(it, ""), "the listening port"))
        elif arg == "--seed":
            seed = int(number(next(it, ""), "the seed"))
        elif arg == "--log":
            log = next(it, None)
        elif arg.startswith("-"):
            sys.exit("delay_relay: unknown option %s" % arg)
        else:
            args.append(arg)
    if len(args) not in (2, 3):
        sys.exit("usage: delay_relay.py TARGET_PORT ONE_WAY_MS [JITTER_MS] [--listen PORT] [--seed N] [--log FILE]")
    if ":" in args[0]:
        host = args[0].rsplit(":", 1)[0]
        if host != LOOPBACK and host != "localhost":
            sys.exit("delay_relay: only loopback targets are relayed, not %s" % host)
        args[0] = args[0].rsplit(":", 1)[1]
    target = int(number(args[0], "the target port"))
    delay = number(args[1], "the delay") / 1000
    jitter = number(args[2], "the jitter") / 1000 if len(args) == 3 else 0.0
    if not 0 < target < 65536 or not 0 <= listen_port < 65536:
        sys.exit("delay_relay: a port is 1..65535")
    relay = Relay(target, delay, min(jitter, delay), seed, log)
    server = await asyncio.start_server(relay.serve, LOOPBACK, listen_port)
    print(server.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    loop.add_signal_handler(signal.SIGUSR1, relay.flowing.clear)
    loop.add_signal_handler(signal.SIGUSR2, relay.flowing.set)
    await stop.wait()
    relay.report_all()
    server.close()


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1:]))
