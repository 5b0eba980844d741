#!/usr/bin/env python3
"""quorvel-gate's memory stays bounded whatever its peers do: 100 MiB from the other board
to a caller on a pseudo-terminal and to one on a pipe that reads 1 KiB at a time (a
terminal or pipe takes a little at a time, so what waits must not grow with what has
passed), and a board that asks for the terminal type over and over and never reads the
answers. The gateway's peak resident size (VmHWM) is measured on the real program."""

import os
import sys
import time
import unittest

from door_e2e import SANITIZED
from gate_launcher import Gate, SendingBoard
from telnet import DO, IAC, SB, SE, SEND, TTYPE

QUORVEL = None  # path of the binary, from the command line
MIB = 1 << 20
PASSED = 100 * MIB
# The gateway's peak resident size stays below this (KiB), whatever passes. Built with the
# sanitizers it starts near the plain bound (their shadow memory and the allocator's
# quarantine): four times it there still stops a gateway that keeps what passes.
PEAK_BOUND = 8 * 1024 * (4 if SANITIZED else 1)
# How long 100 MiB may take to pass (far longer than it does, even on a busy machine).
PASSING_LIMIT = 90
TERMINAL_TYPE_REQUEST = bytes([IAC, SB, TTYPE, SEND, IAC, SE])


class MemoryBounded(unittest.TestCase):
    def passes_100_mib(self, caller, take):
        """The board sends 100 MiB and closes; the caller takes `take` bytes per read and
        gets it all, the gateway's peak resident size staying below the bound."""
        board = SendingBoard(b"x" * 65536, PASSED, end_after=True)
        self.addCleanup(board.close)
        gate = Gate(QUORVEL, [board.address], caller=caller)
        self.addCleanup(gate.close)
        got, peak, deadline = 0, 0, time.monotonic() + PASSING_LIMIT
        while got < PASSED and time.monotonic() < deadline:
            chunk = gate.take(take)
            if not chunk:
                break
            if got // MIB != (got + len(chunk)) // MIB:
                peak = gate.peak_memory() or peak  # looked at on the way, while the gateway lives
            got += len(chunk)
        self.assertLess(peak, PEAK_BOUND, "after %d bytes" % got)
        self.assertEqual(got, PASSED, "what the caller got")
        self.assertEqual(gate.wait(), 0)

    def test_100_mib_to_a_terminal(self):
        self.passes_100_mib("pty", 65536)

    def test_100_mib_to_a_pipe_read_1_kib_at_a_time(self):
        self.passes_100_mib("pipe", 1024)

    def test_a_board_that_asks_for_the_terminal_type_and_never_reads(self):
        # The longest terminal type: each 6-byte request earns a 46-byte answer.
        board = SendingBoard(TERMINAL_TYPE_REQUEST * 10000, PASSED, greeting=bytes([IAC, DO, TTYPE]))
        self.addCleanup(board.close)
        gate = Gate(QUORVEL, ["--term", "t" * 40, board.address])
        self.addCleanup(gate.close)
        # Until the board has sent it all, or the gateway stopped taking its requests; a
        # gateway that stores every answer is stopped once it holds four times the bound.
        deadline = time.monotonic() + PASSING_LIMIT
        while not board.done.wait(0.1) and time.monotonic() < deadline:
            if gate.peak_memory() > 4 * PEAK_BOUND:
                board.stop()
        self.assertTrue(board.done.is_set())
        self.assertLess(gate.peak_memory(), PEAK_BOUND, "after %d bytes of requests" % board.sent)
        if gate.process.poll() is not None:
            self.fail("the gateway ended: %r" % gate.errors())


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
