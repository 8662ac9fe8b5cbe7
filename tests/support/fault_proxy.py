#!/usr/bin/python3
"""An FTP proxy for fault-injection tests: it relays one client's control connection to a real
server, routes passive data connections through itself, and misbehaves once, at one command.

Usage: fault_proxy.py LISTEN_PORT UPSTREAM_PORT ACTION VERB [MATCH [BYTES]]

ACTION is one of
  none         relay faithfully
  drop         close the client's control connection when VERB arrives (nothing forwarded)
  drop-mid     forward VERB; close the control and data connections after BYTES data bytes
  drop-data    forward VERB; close only the data connections after BYTES data bytes
  stall        swallow VERB and everything after it; never answer again, keep connections open
  stall-mid    forward VERB; stop relaying data after BYTES data bytes (connections stay open)
The fault fires on the first command line that starts with VERB (case ignored) and, when MATCH
is given and not "-", contains MATCH. The proxy listens on 127.0.0.1:LISTEN_PORT (0 picks a free port), prints
"READY <port>" and then "FIRED" on stdout when the fault has fired, and serves until terminated.
Only passive mode (PASV) is routed; that is all the tests use.
"""
import asyncio
import re
import sys

LISTEN_PORT = int(sys.argv[1])
UPSTREAM_PORT = int(sys.argv[2])
ACTION = sys.argv[3]
VERB = sys.argv[4].upper() if len(sys.argv) > 4 else ""
MATCH = sys.argv[5] if len(sys.argv) > 5 and sys.argv[5] != "-" else None
LIMIT = int(sys.argv[6]) if len(sys.argv) > 6 else 0

PASV_REPLY = re.compile(rb"^227 .*?(\d+),(\d+),(\d+),(\d+),(\d+),(\d+)")


class Fault:
    """Shared state of the one fault of this proxy's life."""

    def __init__(self):
        self.fired = False
        self.armed_data = False  # the fired command's data connection carries the fault
        self.data_bytes = 0
        self.stalled = False
        self.control_writer = None
        self.data_writers = []

    def fire(self):
        self.fired = True
        print("FIRED", flush=True)

    def matches(self, line):
        if self.fired or ACTION == "none":
            return False
        text = line.decode("latin-1").rstrip("\r\n")
        if not text.upper().startswith(VERB):
            return False
        return MATCH is None or MATCH in text

    def close_data(self):
        for writer in self.data_writers:
            writer.close()
        self.data_writers.clear()


fault = Fault()


async def pump(reader, writer, on_chunk=None):
    try:
        while True:
            chunk = await reader.read(65536)
            if not chunk:
                break
            if on_chunk is not None:
                chunk = await on_chunk(chunk)
                if chunk is None:
                    return
            writer.write(chunk)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass


async def data_chunk(chunk):
    """Counts the bytes of the faulted transfer and acts when BYTES have passed."""
    if not fault.armed_data:
        return chunk
    room = LIMIT - fault.data_bytes
    if room <= 0 or len(chunk) >= room:
        part = chunk[:max(room, 0)]
        fault.data_bytes += len(part)
        if ACTION == "stall-mid":
            fault.stalled = True
            return part if part else b""
        return None if not part else part  # the caller closes after this chunk
    fault.data_bytes += len(chunk)
    return chunk


async def relay_data(client_reader, client_writer, upstream_port):
    try:
        up_reader, up_writer = await asyncio.open_connection("127.0.0.1", upstream_port)
    except OSError:
        client_writer.close()
        return
    fault.data_writers += [client_writer, up_writer]

    async def counted(reader, writer):
        try:
            while True:
                if fault.stalled:
                    await asyncio.sleep(3600)
                chunk = await reader.read(65536)
                if not chunk:
                    break
                passed = await data_chunk(chunk)
                if passed:
                    writer.write(passed)
                    await writer.drain()
                if fault.armed_data and fault.data_bytes >= LIMIT and ACTION != "stall-mid":
                    fault.armed_data = False  # one fault only: later transfers pass unharmed
                    fault.close_data()
                    if ACTION == "drop-mid" and fault.control_writer is not None:
                        fault.control_writer.close()
                    return
        except (ConnectionError, OSError):
            pass
        finally:
            if not fault.stalled:
                try:
                    writer.close()
                except Exception:
                    pass

    await asyncio.gather(counted(client_reader, up_writer), counted(up_reader, client_writer))


async def open_passive_relay(upstream_port):
    server = await asyncio.start_server(
        lambda r, w: relay_data(r, w, upstream_port), "127.0.0.1", 0)
    return server.sockets[0].getsockname()[1]


async def control(client_reader, client_writer):
    fault.control_writer = client_writer
    up_reader, up_writer = await asyncio.open_connection("127.0.0.1", UPSTREAM_PORT)

    async def from_server(chunk):
        if fault.stalled:
            return b""
        out = b""
        for line in chunk.splitlines(keepends=True):
            found = PASV_REPLY.match(line)
            if found:
                upstream = int(found.group(5)) * 256 + int(found.group(6))
                port = await open_passive_relay(upstream)
                line = b"227 Entering Passive Mode (127,0,0,1,%d,%d).\r\n" % (port >> 8, port & 255)
            out += line
        return out

    pending = b""

    async def from_client(chunk):
        nonlocal pending
        if fault.stalled:
            return b""
        pending += chunk
        out = b""
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            line += b"\n"
            if fault.matches(line):
                fault.fire()
                if ACTION == "drop":
                    client_writer.close()
                    up_writer.close()
                    return None
                if ACTION == "stall":
                    fault.stalled = True
                    return out
                fault.armed_data = True
                if LIMIT == 0 and ACTION in ("drop-mid", "drop-data"):
                    fault.close_data()
                    if ACTION == "drop-mid":
                        client_writer.close()
                        up_writer.close()
                        return None
            out += line
        return out

    await asyncio.gather(pump(client_reader, up_writer, from_client),
                         pump(up_reader, client_writer, from_server))


async def main():
    server = await asyncio.start_server(control, "127.0.0.1", LISTEN_PORT, reuse_address=True)
    print("READY %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
