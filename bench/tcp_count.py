#!/usr/bin/env python3
"""A TCP relay on loopback that counts what a server sends its clients:
listens on a port the system chooses (written to PORTFILE), passes each
connection to 127.0.0.1:TARGET both ways, and logs every chunk the server
sends as "CONNECTION SECONDS BYTES" (monotonic seconds) to LOG.

Usage: bench/tcp_count.py TARGET PORTFILE LOG
Runs until killed.
"""
import asyncio
import sys
import time


async def pipe(reader, writer, log, connection):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            if log is not None:
                log.write(f"{connection} {time.monotonic():.6f} {len(data)}\n")
                log.flush()
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()


async def main():
    target, port_file, log_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    log = open(log_path, "w")
    count = 0

    async def serve(client_reader, client_writer):
        nonlocal count
        count += 1
        connection = count
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        await asyncio.gather(pipe(client_reader, server_writer, None, connection),
                             pipe(server_reader, client_writer, log, connection))

    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    import os
    os.rename(port_file + ".tmp", port_file)
    async with server:
        await server.serve_forever()


asyncio.run(main())
