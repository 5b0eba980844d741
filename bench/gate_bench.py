#!/usr/bin/env python3
"""Measures quorvel-gate against socat relaying the same bytes in the same run: the time a
10 MB stream from the other board takes to reach the caller, and the delay one key adds
on its way to the board and its echo back. Both relays get the caller's line as their
standard input and output (one end of a socket pair, as a runner gives a target the
board's connection) and connect to the same loopback board; the runs interleave.

The board answers the gateway's telnet offers (binary both ways, echo, suppressed
go-ahead) and then sends its stream: random bytes with 0xFF doubled, as a binary telnet
stream is. socat passes those bytes as they are; the gateway decodes them and, the caller
being a socket on the board's telnet session, doubles 0xFF again, so both callers receive
the same stream (socat's with the board's offers before it). The time is taken to the
stream's last byte, not to the connection's end, which socat passes on only after its
half-close timeout.

    bench/gate_bench.py [--gate build/quorvel-gate] [--runs 15] [--keys 300] [--megabytes 10]

Prints the medians and the goals: the stream within 1.5 times socat's time, a key within
1 ms of socat's delay.
"""

import argparse
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "support"))
from telnet import OFFERS as BOARD_OFFERS, doubled_iac  # what a telnet board says first


def stream_bytes(megabytes):
    data = bytearray(random.Random(437).randbytes(megabytes * 1000 * 1000))
    return doubled_iac(data)


class Board:
    """A loopback board: for each connection, `serve(connection)` on a thread."""

    def __init__(self, serve):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.serve = serve
        self.accepted = []
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()

    def _loop(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.accepted.append(time.perf_counter())
            threading.Thread(target=self.serve, args=(connection,), daemon=True).start()

    def close(self):
        self.listener.close()


def drain(connection):
    """Reads and drops what the relay sends (the gateway's offers) until the end."""
    try:
        while connection.recv(65536):
            pass
    except OSError:
        pass


def streaming_board(stream):
    def serve(connection):
        threading.Thread(target=drain, args=(connection,), daemon=True).start()
        connection.sendall(BOARD_OFFERS + stream)
        connection.shutdown(socket.SHUT_WR)
    return serve


def echoing_board(connection):
    connection.sendall(BOARD_OFFERS)
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    while True:
        data = connection.recv(65536)
        if not data:
            break
        keys = bytes(b for b in data if b < 0x80 and b not in (0, 13))  # the keys, not the replies
        if keys:
            connection.sendall(keys)
    connection.close()


def start_relay(argv):
    ours, theirs = socket.socketpair()
    process = subprocess.Popen(argv, stdin=theirs, stdout=theirs, stderr=subprocess.DEVNULL)
    theirs.close()
    return process, ours


def stream_once(argv, board, expected):
    """Seconds from the board's accept to the caller's `expected`-th byte (not to the
    connection's end, which socat gives half a second later); the bytes received."""
    accepted = len(board.accepted)
    process, caller = start_relay(argv)
    received = 0
    while received < expected:
        chunk = caller.recv(1 << 20)
        if not chunk:
            break
        received += len(chunk)
    ended = time.perf_counter()
    caller.close()
    process.wait()
    return ended - board.accepted[accepted], received


def keys_once(argv, board, keys):
    """The median seconds from a key sent to its echo back, over `keys` keys."""
    process, caller = start_relay(argv)
    # The relay is connected and the negotiation done once a first key comes back.
    caller.sendall(b"k")
    while b"k" not in caller.recv(4096):
        pass
    delays = []
    for _ in range(keys):
        sent = time.perf_counter()
        caller.sendall(b"k")
        got = b""
        while b"k" not in got:
            got += caller.recv(4096)
        delays.append(time.perf_counter() - sent)
    caller.close()
    process.wait()
    return statistics.median(delays)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--gate", default=os.path.join(HERE, "..", "build", "quorvel-gate"))
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--keys", type=int, default=300)
    parser.add_argument("--megabytes", type=int, default=10)
    args = parser.parse_args()
    socat = shutil.which("socat")
    if socat is None:
        sys.exit("gate_bench: needs socat")
    gate = os.path.abspath(args.gate)

    stream = stream_bytes(args.megabytes)
    streamer = Board(streaming_board(stream))
    relays = {
        "socat": lambda port: [socat, "STDIO", "TCP:127.0.0.1:%d" % port],
        "quorvel-gate": lambda port: [gate, "127.0.0.1:%d" % port],
    }
    times = {name: [] for name in relays}
    sizes = {}
    # socat passes the board's offers on as well.
    expected = {"socat": len(BOARD_OFFERS) + len(stream), "quorvel-gate": len(stream)}
    for _ in range(args.runs):
        for name, argv in relays.items():
            seconds, size = stream_once(argv(streamer.port), streamer, expected[name])
            times[name].append(seconds)
            sizes[name] = size
    streamer.close()
    echoer = Board(echoing_board)
    delays = {name: [] for name in relays}
    for _ in range(max(1, args.runs // 3)):
        for name, argv in relays.items():
            delays[name].append(keys_once(argv(echoer.port), echoer, args.keys))
    echoer.close()

    socat_s, gate_s = (statistics.median(times[n]) for n in ("socat", "quorvel-gate"))
    ratio = gate_s / socat_s
    print("%d MB stream to the caller  quorvel-gate %.1f ms vs socat %.1f ms = %.2fx  goal <= 1.5x  ratio %.2f"
          "  (%d and %d bytes received, medians of %d)"
          % (args.megabytes, gate_s * 1e3, socat_s * 1e3, ratio, ratio / 1.5, sizes["quorvel-gate"],
             sizes["socat"], args.runs))
    socat_d, gate_d = (statistics.median(delays[n]) for n in ("socat", "quorvel-gate"))
    added = gate_d - socat_d
    print("one key to the board and its echo back  quorvel-gate %.3f ms vs socat %.3f ms = %+.3f ms  goal <= +1 ms"
          "  ratio %.2f  (medians of %d keys, %d runs each)"
          % (gate_d * 1e3, socat_d * 1e3, added * 1e3, max(added, 0) / 1e-3, args.keys, len(delays["socat"])))


if __name__ == "__main__":
    main()
