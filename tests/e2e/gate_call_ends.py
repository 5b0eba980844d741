#!/usr/bin/env python3
"""How a call through quorvel-gate ends when one side stops taking bytes: the other board's
last output reaches a slow caller whole (the gateway waits while the caller's line takes
bytes, and gives up on a line that took nothing for ten seconds, a caller who hangs up or a
hang-up signal); and a caller who hangs up is seen whatever the other board does, also a TCP
caller who pasted 8 MiB to a board that reads nothing, through the real node runner with
the sample's sister entry: gateway, runner and node are gone within 3 s."""

import fcntl
import os
import shutil
import signal
import socket
import stat
import struct
import sys
import tempfile
import termios
import threading
import time
import unittest

from door_e2e import WAIT
import drop_files
from door_launcher import new_board
from gate_launcher import Gate, SendingBoard, gate_path
from node_board import BoardStandIn, sample_handoff
from run_processes import descendants, executable, node_is_held, wait_for_end

QUORVEL = None  # path of the binary, from the command line
KIB = 1024
LAST_OUTPUT = bytes(range(256)) * 256  # 64 KiB, every byte value
# How long the end of a call waits for a caller's line that takes nothing (quorvel-gate(1)).
STALL_LIMIT = 10.0
# A hung-up caller ends the call within 2 s; the tests allow a margin for a busy machine.
HUNG_UP_LIMIT = 3.0
LAST_MENU_LINE = b"Log off and hang up"


def in_parallel(cases):
    """Runs each function of `cases` ({name: function}) on a thread of its own, so that slow
    cases share their wait; {name: the exception it raised, or None}."""
    outcomes = {}

    def run(name, function):
        try:
            function()
            outcomes[name] = None
        except BaseException as error:  # reported in the main thread
            outcomes[name] = error

    threads = [threading.Thread(target=run, args=item, daemon=True) for item in cases.items()]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(WAIT * 4)
    return {name: outcomes.get(name, AssertionError("still running")) for name in cases}


def holds_a_socket(pid):
    """Whether process `pid` has a socket open."""
    for name in os.listdir("/proc/%d/fd" % pid):
        try:
            if stat.S_ISSOCK(os.stat("/proc/%d/fd/%s" % (pid, name)).st_mode):
                return True
        except OSError:
            pass  # closed meanwhile
    return False


class TheBoardsLastOutput(unittest.TestCase):
    """The board sends 64 KiB (or more) and ends the call at once; the caller's line holds
    only a few KiB."""

    def call(self, caller, sent=len(LAST_OUTPUT)):
        board = SendingBoard(LAST_OUTPUT, sent, end_after=True)
        self.addCleanup(board.close)
        gate = Gate(QUORVEL, [board.address + ",raw"], caller=caller, pipe_size=4 * KIB)
        self.addCleanup(gate.close)
        self.assertTrue(board.done.wait(WAIT), "the board could not send")
        return gate, board

    def reaches_a_caller_taking_4_kib_a_second(self, caller):
        gate, _ = self.call(caller)
        got = bytearray()
        while True:
            chunk = gate.take(KIB)
            if not chunk:
                break
            got += chunk
            time.sleep(0.25)
        self.assertEqual(len(got), len(LAST_OUTPUT))
        self.assertEqual(bytes(got), LAST_OUTPUT)
        self.assertEqual(gate.wait(), 0)

    def ends_when_the_caller_takes_nothing(self, sent):
        # A pipe: a terminal's buffers may still take a little, late, and start the wait again.
        gate, board = self.call("pipe", sent)
        # The board's end is on the gateway's side, behind what it sent.
        deadline = time.monotonic() + WAIT
        while board.unsent() > 0 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(board.unsent(), 0, "the board's last output did not all leave it")
        self.assertEqual(gate.wait(STALL_LIMIT + 10), 0)
        self.assertLess(gate.ended_at - gate.started_at, STALL_LIMIT + 5)
        self.assertRegex(gate.errors(), rb"the other board ended the call.*\d+ bytes of its last output did not "
                                        rb"reach the caller: its line took nothing for 10 s")

    def ends_when_the_caller_goes(self, caller, how):
        gate, _ = self.call(caller)
        self.assertIsNotNone(gate.take(KIB))  # the line is full, the rest waits
        # The gateway closes its connection once it has the board's end: it is then only
        # passing on what the board sent last.
        deadline = time.monotonic() + WAIT
        while holds_a_socket(gate.pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(holds_a_socket(gate.pid), "the gateway never saw the board's end")
        gone_at = time.monotonic()
        if how == "hangs up":
            gate.hang_up()
        else:
            os.kill(gate.pid, getattr(signal, how))
        self.assertEqual(gate.wait(), 0)  # the board ended the call first
        self.assertLess(gate.ended_at - gone_at, HUNG_UP_LIMIT)
        self.assertIn(b"did not reach the caller", gate.errors())

    def test_the_end_of_a_call_waits_for_the_caller_and_only_for_the_caller(self):
        outcomes = in_parallel({
            "a terminal at 4 KiB/s": lambda: self.reaches_a_caller_taking_4_kib_a_second("pty"),
            "a pipe at 4 KiB/s": lambda: self.reaches_a_caller_taking_4_kib_a_second("pipe"),
            "a pipe that takes nothing": lambda: self.ends_when_the_caller_takes_nothing(len(LAST_OUTPUT)),
            # More than the gateway holds: the board's end comes while the gateway does not
            # read it, with bytes still in the connection.
            "a pipe that takes nothing of 128 KiB": lambda: self.ends_when_the_caller_takes_nothing(128 * KIB),
            "a terminal hung up": lambda: self.ends_when_the_caller_goes("pty", "hangs up"),
            "a pipe hung up": lambda: self.ends_when_the_caller_goes("pipe", "hangs up"),
            "SIGHUP": lambda: self.ends_when_the_caller_goes("pty", "SIGHUP"),
            "SIGTERM": lambda: self.ends_when_the_caller_goes("pipe", "SIGTERM"),
        })
        for name, error in outcomes.items():
            with self.subTest(name):
                if error is not None:
                    raise error


class AHungUpCallerIsSeen(unittest.TestCase):
    """The board reads nothing: what the caller types waits, and its hang-up ends the call."""

    def test_a_terminal_or_pipe_caller_who_pastes_then_hangs_up(self):
        for caller in ("pty", "pipe"):
            with self.subTest(caller=caller):
                board = SendingBoard(b"", 0)
                self.addCleanup(board.close)
                gate = Gate(QUORVEL, [board.address], caller=caller)
                self.addCleanup(gate.close)
                keys = gate.master if caller == "pty" else gate._keys
                os.set_blocking(keys, False)
                pasted, last = 0, time.monotonic()
                while pasted < 8 * KIB * KIB and time.monotonic() - last < 1.0:
                    try:
                        pasted += os.write(keys, b"p" * 65536)
                        last = time.monotonic()
                    except BlockingIOError:
                        time.sleep(0.01)
                hung_up_at = time.monotonic()
                gate.hang_up()
                self.assertEqual(gate.wait(), 1)
                self.assertLess(gate.ended_at - hung_up_at, HUNG_UP_LIMIT)
                self.assertIn(b"the caller hung up", gate.errors())


def door32_with_the_socket(directory, node, handle):
    return drop_files.write_drop_file(os.path.join(directory, "DOOR32.SYS"),
                                      drop_files.door32(2, handle, node=node))


def unsent_bytes(sock):
    """What the kernel still holds of what was written to `sock` (SIOCOUTQ)."""
    return struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, b"\0" * 4))[0]


class UnderTheRunner(unittest.TestCase):
    def test_a_tcp_caller_who_pastes_8_mib_to_a_board_that_reads_nothing_then_hangs_up(self):
        work = tempfile.mkdtemp(prefix="quorvel-gate-ends-")
        self.addCleanup(shutil.rmtree, work, True)
        sister = SendingBoard(b"", 0)  # answers, and reads nothing
        self.addCleanup(sister.close)
        board_directory = new_board()
        handoff = sample_handoff(work, sister.address)
        board = BoardStandIn(QUORVEL, "socket", board=board_directory, handoff=handoff,
                             entry=["--handoff", handoff, "--dropfile", "{dropfile}", board_directory],
                             drop_file=door32_with_the_socket)
        self.addCleanup(board.close)
        # The caller's connection has room for the whole paste beside what the gateway
        # passes on before the sister board's side is full, so the caller's end (its FIN,
        # after the paste) reaches the gateway's side.
        board.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 * KIB * KIB)
        call = board.call(settings={"PATH": os.path.dirname(QUORVEL) + os.pathsep + os.environ.get("PATH", "")})
        self.assertIn(LAST_MENU_LINE, call.caller.read_until(LAST_MENU_LINE), board.log())
        call.caller.send(b"2")
        self.assertTrue(sister.done.wait(WAIT), "the gateway did not call the sister board")
        gate = [pid for pid in descendants(call.process.pid) if executable(pid) == gate_path(QUORVEL)]
        self.assertEqual(len(gate), 1, "the gateway among the runner's processes")
        caller = call.caller.sock
        caller.settimeout(WAIT)
        caller.sendall(b"p" * (8 * KIB * KIB))
        deadline = time.monotonic() + WAIT
        while unsent_bytes(caller) > 0 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(unsent_bytes(caller), 0, "the paste did not all reach the gateway's side")
        call.caller.read_until(None, 0.2)  # what the call sent, so that the hang-up is a FIN
        hung_up_at = time.monotonic()
        caller.close()
        self.assertTrue(wait_for_end(gate[0], HUNG_UP_LIMIT), "the gateway is still running")
        call.thread.join(max(0.0, HUNG_UP_LIMIT - (time.monotonic() - hung_up_at)))
        self.assertIsNotNone(call.ended_at, "the runner is still running")
        self.assertLess(call.ended_at - hung_up_at, HUNG_UP_LIMIT)
        self.assertFalse(node_is_held(board.node_directory("1")))
        self.assertEqual(call.leftovers(), [])


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
