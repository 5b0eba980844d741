"""Reading what a door or a node sends, for the end-to-end tests, the load test and the
benchmarks: one read of a socket or a descriptor once it is ready, and reading until a
marker has come, the source ends or a time limit passes. Every wait sleeps in poll(2)."""

import collections
import os
import select
import socket
import time

from door_e2e import WAIT

READ_CHUNK = 65536

Reading = collections.namedtuple("Reading", "data ended")
Reading.__doc__ = """What read_until gives: all the bytes read (with those given before) and
whether the source ended (rather than the marker coming or the time passing)."""


def read_some(source, deadline=None):
    """One read of `source` (a socket, or a descriptor: a pipe, a pseudo-terminal's master)
    once it is ready: the bytes; b"" at its end or when the read fails (EIO from a terminal
    whose other side has closed, a reset connection, a source closed under a reading
    thread); None when `deadline` (a time.monotonic(); None for none) passes first. It waits
    in poll(2), so a descriptor above 1023 (hundreds of callers at once) is read as well."""
    left = None if deadline is None else max(0.0, deadline - time.monotonic())
    try:
        fd = source.fileno() if isinstance(source, socket.socket) else source
        if fd < 0:
            return b""  # a socket closed under a reading thread
        waiting = select.poll()
        waiting.register(fd, select.POLLIN)
        if not waiting.poll(None if left is None else left * 1000):
            return None
        if isinstance(source, socket.socket):
            return source.recv(READ_CHUNK)
        return os.read(source, READ_CHUNK)
    except (OSError, ValueError):
        return b""


def read_until(source, marker=None, limit=WAIT, into=None):
    """Reads `source` (see read_some) until `marker` is among what was read (None: no
    marker), the source ends, or `limit` seconds pass (None: no limit); gives a Reading.
    `into`: a bytearray holding what came before, which takes what comes (the marker may
    lie across the two); each byte is searched once, so a long text that arrives a byte at
    a time costs no rescanning."""
    received = bytearray() if into is None else into
    deadline = None if limit is None else time.monotonic() + limit
    searched = 0  # where the marker may start
    while marker is None or received.find(marker, searched) < 0:
        if marker is not None:
            searched = max(0, len(received) - len(marker) + 1)
        chunk = read_some(source, deadline)
        if not chunk:
            return Reading(bytes(received), chunk == b"")
        received += chunk
    return Reading(bytes(received), False)
