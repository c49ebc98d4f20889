#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that holds every piece of data it receives for a
fixed time before passing it on, in each direction: a link with a round trip
of twice that delay, as to a server in another data centre.

    delay_proxy.py TARGET_PORT DELAY_MS

Listens on a free port of 127.0.0.1 and prints it ("port=N") on stdout once
it accepts; passes every connection on to 127.0.0.1:TARGET_PORT. Runs until
it is ended (SIGTERM). The order of the bytes is kept; the delay does not
limit the bandwidth."""
import asyncio
import signal
import socket
import sys

HOST = "127.0.0.1"


async def relay(reader, writer, delay):
    """Passes what reader receives to writer, each piece delay seconds later."""
    loop = asyncio.get_running_loop()
    held = asyncio.Queue()

    async def receive():
        while True:
            try:
                data = await reader.read(1 << 16)
            except (ConnectionError, OSError):
                data = b""
            held.put_nowait((loop.time() + delay, data))
            if not data:
                return

    async def deliver():
        while True:
            due, data = await held.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                break
            try:
                writer.write(data)
                await writer.drain()
            except (ConnectionError, OSError):
                break
        try:
            writer.close()
        except (ConnectionError, OSError):
            pass

    await asyncio.gather(receive(), deliver())


async def serve(target_port, delay):
    async def connection(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(HOST, target_port)
        except OSError:
            client_writer.close()
            return
        for w in (client_writer, server_writer):
            sock = w.get_extra_info("socket")
            if sock is not None:
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        await asyncio.gather(relay(client_reader, server_writer, delay),
                             relay(server_reader, client_writer, delay))

    server = await asyncio.start_server(connection, HOST, 0)
    port = server.sockets[0].getsockname()[1]
    print(f"port={port}", flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    async with server:
        await stop.wait()


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: delay_proxy.py TARGET_PORT DELAY_MS")
    target_port = int(sys.argv[1])
    delay = float(sys.argv[2]) / 1000.0
    if not 0 < target_port < 65536 or delay < 0:
        sys.exit("delay_proxy.py: bad port or delay")
    asyncio.run(serve(target_port, delay))


if __name__ == "__main__":
    main()
