#!/usr/bin/env python3
"""quorvel-gate against real peers: a second door on a listen: binding (a telnet server
that negotiates) and inetutils telnetd as the other board, a scripted board for what the
gateway tells it, the caller on a socket pair and on a pseudo-terminal; the busy line for
a board that refuses and one that never answers; every way a call ends, each with its exit
status, both ends gone and nothing left running."""

import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from door_e2e import AFTER_CALL, DISPLAY, ENDING_SIGNALS, LAST_MENU_LINE, WAIT, signals_to_send
from door_launcher import Door
from gate_launcher import DeafListener, Gate
from reading import read_some
from telnet import BINARY, DO, DONT, ECHO, IAC, NAWS, SB, SE, SGA, TTYPE, WILL

QUORVEL = None  # path of the binary, from the command line
TELNETD = "/usr/sbin/telnetd"
BUSY = b"The sister board does not answer. Please call again later.\r\n"
# Both ends of a bridge are gone this long after one of them ends.
BOTH_GONE = 3.0

# What telnetd runs instead of login: it shows what the telnet session told it (the
# terminal type becomes TERM, the window size the terminal's), then greets a name.
LOGIN_SCRIPT = """#!/bin/sh
printf 'TERM=%s SIZE=%s\\r\\n' "$TERM" "$(stty size)"
printf 'Name? '
read name
printf 'Hello %s\\r\\n' "$name"
# telnetd may drop what a session wrote last when the session ends at that moment.
sleep 1
"""


class ScriptedBoard:
    """A board on a loopback port for one connection: sends `greeting` as it accepts, then
    keeps what arrives (board.received) until the connection ends; `flood` sends bytes for
    as long as the connection takes them."""

    def __init__(self, greeting=b"", flood=False):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.greeting = greeting
        self.flood = flood
        self.received = bytearray()
        self.ended = threading.Event()
        self.connection = None
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        self.listener.settimeout(WAIT)
        try:
            self.connection, _ = self.listener.accept()
        except OSError:
            self.ended.set()
            return
        try:
            self.connection.sendall(self.greeting)
            if self.flood:
                chunk = b"x" * 65536
                while True:
                    self.connection.sendall(chunk)
            while True:
                data = read_some(self.connection, time.monotonic() + WAIT)
                if not data:
                    break
                self.received += data
        except OSError:
            pass
        self.ended.set()

    def wait_for(self, marker, limit=WAIT):
        deadline = time.monotonic() + limit
        while marker not in self.received and time.monotonic() < deadline and not self.ended.is_set():
            time.sleep(0.01)
        return bytes(self.received)

    def send(self, data):
        self.connection.sendall(data)

    def hang_up(self):
        """Ends the connection (the reading thread sees its end)."""
        self.connection.shutdown(socket.SHUT_RDWR)

    def close(self):
        if self.connection is not None:
            self.connection.close()
        self.listener.close()
        self.thread.join(WAIT)


def is_running(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class GatewayToADoor(unittest.TestCase):
    """The other board is a second door, listening on its own."""

    def remote_door(self, **options):
        door = Door(QUORVEL, binding="listen:127.0.0.1:0", console="discard", **options)
        self.addCleanup(door.close)
        return door, "127.0.0.1:%d" % door.listening_port()

    def gate(self, args, caller="socket"):
        gate = Gate(QUORVEL, args, caller=caller)
        self.addCleanup(gate.close)
        return gate

    def test_caller_meets_the_other_door_and_chooses_an_entry(self):
        for caller in ("socket", "pty"):
            with self.subTest(caller=caller):
                door, address = self.remote_door()
                gate = self.gate([address], caller)
                # Only the door's own bytes reach the caller: the negotiation stays between
                # the gateway and the door.
                self.assertEqual(gate.expect(LAST_MENU_LINE), DISPLAY)
                gate.send(b"2")
                self.assertEqual(door.finish().correo, b"CALL SISTER 2400 1 AAA BBB\r\n")
                self.assertEqual(gate.wait(), 0)
                self.assertTrue(gate.read_to_end())
                self.assertIn(b"the other board ended the call", gate.errors())
                if caller == "pty":
                    self.assertEqual(gate.settings(), gate.settings_before)

    def test_caller_hanging_up_mid_bridge_ends_both(self):
        for caller, hang_up in (("socket", "close"), ("pty", "close"), ("socket", "SIGHUP"),
                                ("socket", "SIGTERM")):
            with self.subTest(caller=caller, hang_up=hang_up):
                door, address = self.remote_door()
                gate = self.gate([address], caller)
                gate.expect(LAST_MENU_LINE)
                hung_up_at = time.monotonic()
                if hang_up == "close":
                    gate.hang_up()
                else:
                    os.kill(gate.pid, getattr(signal, hang_up))
                self.assertEqual(gate.wait(), 1)
                # The door hears its carrier go and ends through its own path.
                result = door.finish()
                self.assertEqual(result.correo, AFTER_CALL)
                self.assertLess(max(gate.ended_at, door.ended_at) - hung_up_at, BOTH_GONE)
                self.assertIn(b"the caller hung up", gate.errors())
                self.assertFalse(is_running(gate.pid) or is_running(door.pid))

    def test_a_utf8_caller_on_a_cp437_board(self):
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "board",
                               "BBS.MNU"), "rb") as f:
            menu = f.read() + b"\xc9\xcd\xbb \x82t\x82\r\n"
        door, address = self.remote_door(files={"BBS.MNU": menu})
        gate = self.gate(["--utf8", address], "pty")
        shown = "╔═╗ été\r\n".encode()
        self.assertTrue(gate.expect(shown).endswith(LAST_MENU_LINE + shown))
        gate.send("€".encode() + b"2")
        self.assertEqual(door.finish().correo, b"CALL SISTER 2400 1 AAA BBB\r\n")
        self.assertEqual(gate.wait(), 0)
        self.assertIn(b"1 character from the caller without a CP437 form dropped", gate.errors())

    def test_signals_give_the_callers_terminal_back(self):
        # SIGINT ends no call, sent to the gateway or to its process group (as a runner's
        # group hears it): the caller goes on to choose, and the call ends as it would have.
        for to in ("gateway", "group"):
            with self.subTest(signal="SIGINT", to=to):
                door, address = self.remote_door()
                gate = self.gate([address], "pty")
                gate.expect(LAST_MENU_LINE)
                self.assertNotEqual(gate.settings(), gate.settings_before)  # raw for the bridge
                (os.kill if to == "gateway" else os.killpg)(gate.pid, signal.SIGINT)
                time.sleep(0.2)  # time for a signal that wrongly ends the gateway to do so
                self.assertIsNone(gate.process.poll(), "SIGINT ended the gateway")
                gate.send(b"2")
                self.assertEqual(door.finish().correo, b"CALL SISTER 2400 1 AAA BBB\r\n")
                self.assertEqual(gate.wait(), 0)
                self.assertEqual(gate.settings(), gate.settings_before)
        # Every other signal whose default action ends a process still ends the gateway so,
        # once the caller's terminal has its settings back.
        door, address = self.remote_door()
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # no core file from the signals
        gate = self.gate([address], "pty")
        gate.expect(LAST_MENU_LINE)
        os.kill(gate.pid, signal.SIGQUIT)
        self.assertEqual(gate.wait(), -signal.SIGQUIT)
        self.assertEqual(gate.settings(), gate.settings_before)
        self.assertEqual(door.finish().correo, AFTER_CALL)  # its caller gone with the gateway
        for sig in signals_to_send(ENDING_SIGNALS):
            with self.subTest(signal=int(sig)):
                board = ScriptedBoard(greeting=b"hi")
                self.addCleanup(board.close)
                gate = self.gate(["127.0.0.1:%d,raw" % board.port], "pty")
                gate.expect(b"hi")
                self.assertNotEqual(gate.settings(), gate.settings_before)
                os.kill(gate.pid, sig)
                self.assertEqual(gate.wait(), -sig)
                self.assertEqual(gate.settings(), gate.settings_before)

    def test_telnet_negotiation_with_the_door(self):
        # The door's run log tells no protocol trouble; the door echoed nothing twice.
        log = tempfile.NamedTemporaryFile(delete=False)
        self.addCleanup(os.remove, log.name)
        door, address = self.remote_door(settings={"QUORVEL_LOG": log.name})
        gate = self.gate(["--term", "vt100", address])
        gate.expect(LAST_MENU_LINE)
        gate.send(b"5")
        self.assertEqual(door.finish().correo, AFTER_CALL)
        self.assertEqual(gate.wait(), 0)
        with open(log.name, "rb") as f:
            self.assertNotIn(b"telnet on COM1", f.read())


class GatewayToTelnetd(unittest.TestCase):
    """The other board is inetutils telnetd, running a script instead of login."""

    def setUp(self):
        if not os.path.exists(TELNETD):
            self.skipTest("needs inetutils-telnetd")
        self.work = tempfile.mkdtemp(prefix="quorvel-gate-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.login = os.path.join(self.work, "login")
        with open(self.login, "w") as f:
            f.write(LOGIN_SCRIPT)
        os.chmod(self.login, 0o755)

    def telnetd(self):
        """Listens once; the connection is handed to telnetd as inetd would."""
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.addCleanup(listener.close)
        started = {}

        def serve():
            connection, _ = listener.accept()
            started["process"] = subprocess.Popen([TELNETD, "-h", "-E", self.login], stdin=connection,
                                                  stdout=connection, stderr=subprocess.DEVNULL)
            connection.close()
            started["process"].wait()

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        self.addCleanup(thread.join, WAIT)
        return "127.0.0.1:%d" % listener.getsockname()[1], started

    def test_terminal_type_and_window_size_reach_the_other_board(self):
        for caller, size in (("socket", b"25 80"), ("pty", b"25 80")):
            with self.subTest(caller=caller):
                address, telnetd = self.telnetd()
                gate = Gate(QUORVEL, ["--term", "vt220", address], caller=caller)
                self.addCleanup(gate.close)
                got = gate.expect(b"Name? ")
                self.assertIn(b"TERM=vt220 SIZE=" + size, got)
                self.assertNotIn(bytes([IAC]), got)
                gate.send(b"Bob\r")
                gate.expect(b"Hello Bob")
                self.assertEqual(gate.wait(), 0)
                self.assertEqual(telnetd["process"].wait(WAIT), 0)

    def test_a_pseudo_terminals_own_size_is_told(self):
        address, _ = self.telnetd()
        gate = Gate(QUORVEL, [address], caller="pty")
        self.addCleanup(gate.close)
        gate.resize(40, 132)  # before the board asks: the size as it is when asked
        got = gate.expect(b"Name? ")
        self.assertIn(b"TERM=ansi SIZE=40 132", got)
        gate.send(b"x\r")
        self.assertEqual(gate.wait(), 0)
        gate.resize(25, 80)
        self.assertEqual(gate.settings(), gate.settings_before)


class GatewayTellsTheBoard(unittest.TestCase):
    """A scripted board: what the gateway tells it, byte for byte."""

    def board(self, **options):
        board = ScriptedBoard(**options)
        self.addCleanup(board.close)
        return board

    def test_window_changes_are_told(self):
        board = self.board(greeting=bytes([IAC, DO, NAWS]) + b"hi")
        gate = Gate(QUORVEL, ["127.0.0.1:%d" % board.port], caller="pty")
        self.addCleanup(gate.close)
        gate.expect(b"hi")
        first = bytes([IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE])
        self.assertIn(first, board.wait_for(first))
        gate.resize(50, 255)
        changed = bytes([IAC, SB, NAWS, 0, 255, 255, 0, 50, IAC, SE])
        self.assertIn(changed, board.wait_for(changed))
        gate.hang_up()
        self.assertEqual(gate.wait(), 1)

    def test_offers_and_data_both_ways(self):
        board = self.board(greeting=b"\xff\xff\xb3" + bytes([IAC, WILL, TTYPE]))
        gate = Gate(QUORVEL, ["127.0.0.1:%d" % board.port])
        self.addCleanup(gate.close)
        # A socket caller is on the board's telnet: 0xFF reaches it doubled, and its own
        # commands go nowhere.
        self.assertEqual(gate.expect(b"\xb3"), b"\xff\xff\xb3")
        gate.send(b"a" + bytes([IAC, DO, ECHO]) + b"\xff\xffb\r\n")
        got = board.wait_for(b"b\r")
        offers = got[:got.index(b"a")]
        self.assertEqual(offers, bytes([IAC, WILL, BINARY, IAC, DO, BINARY, IAC, DO, SGA, IAC, WILL, SGA, IAC, DO, ECHO,
                                        IAC, WILL, TTYPE, IAC, WILL, NAWS, IAC, DONT, TTYPE]))
        # not binary yet: the caller's Enter goes as CR NUL
        self.assertEqual(got[len(offers):], b"a\xff\xffb\r\x00")

    def test_a_raw_board_gets_the_bytes_as_they_are(self):
        board = self.board(greeting=b"\xff\x01")
        gate = Gate(QUORVEL, ["127.0.0.1:%d,raw" % board.port], caller="pty")
        self.addCleanup(gate.close)
        self.assertEqual(gate.expect(b"\x01"), b"\xff\x01")
        gate.send(b"\xff\r")
        self.assertEqual(board.wait_for(b"\r"), b"\xff\r")
        board.hang_up()
        self.assertEqual(gate.wait(), 0)

    def test_a_flooding_board_while_the_caller_hangs_up(self):
        for caller in ("socket", "pty"):
            with self.subTest(caller=caller):
                board = self.board(flood=True)
                gate = Gate(QUORVEL, ["127.0.0.1:%d" % board.port], caller=caller)
                self.addCleanup(gate.close)
                gate.expect(b"x" * 1000)
                hung_up_at = time.monotonic()
                gate.hang_up()
                self.assertEqual(gate.wait(), 1)
                self.assertTrue(board.ended.wait(BOTH_GONE))
                self.assertLess(time.monotonic() - hung_up_at, BOTH_GONE)

    def test_the_idle_limit(self):
        board = self.board(greeting=b"quiet")
        gate = Gate(QUORVEL, ["--idle", "0.5", "127.0.0.1:%d" % board.port])
        self.addCleanup(gate.close)
        gate.expect(b"quiet")
        gate.send(b"k")  # a key starts the count again
        started = time.monotonic()
        self.assertEqual(gate.wait(), 3)
        self.assertGreater(gate.ended_at - started, 0.45)
        self.assertTrue(board.ended.wait(BOTH_GONE))
        self.assertIn(b"no byte either way", gate.errors())


class GatewayCannotConnect(unittest.TestCase):
    def test_busy_line_and_status_for_each_failure(self):
        unused = socket.socket()
        unused.bind(("127.0.0.1", 0))
        refused_port = unused.getsockname()[1]
        unused.close()
        with DeafListener() as deaf:
            cases = [
                ("refused", ["127.0.0.1:%d" % refused_port], 5, BUSY, b"Connection refused"),
                ("never answers", ["--timeout", "0.8", "127.0.0.1:%d" % deaf.port], 4, BUSY,
                 b"no answer within 800 ms"),
                ("own busy line and banner", ["--banner", "Calling...", "--busy", "Try later.",
                                              "127.0.0.1:%d" % refused_port], 5,
                 b"Calling...\r\nTry later.\r\n", b"refused"),
                ("no such name", ["no-such-board.invalid:23"], 6, BUSY, b"no-such-board.invalid"),
            ]
            for what, args, status, shown, reason in cases:
                with self.subTest(what):
                    with Gate(QUORVEL, args) as gate:
                        self.assertEqual(gate.wait(), status)
                        self.assertTrue(gate.read_to_end())
                        self.assertEqual(bytes(gate.received), shown)
                        self.assertIn(reason, gate.errors())
                        if what == "never answers":
                            self.assertLess(gate.ended_at - gate.started_at, 2.5)

    def test_a_caller_who_hangs_up_while_it_calls(self):
        with DeafListener() as deaf:
            with Gate(QUORVEL, ["127.0.0.1:%d" % deaf.port]) as gate:
                time.sleep(0.2)
                gate.hang_up()
                self.assertEqual(gate.wait(), 1)
                self.assertLess(gate.ended_at - gate.started_at, 2.0)


class GatewaySpeaksOfItself(unittest.TestCase):
    def run_gate(self, *args, **popen):
        path = os.path.join(os.path.dirname(QUORVEL), "quorvel-gate")
        streams = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE}
        streams.update(popen)
        return subprocess.run([path] + list(args), timeout=WAIT, **streams)

    def test_help_version_and_usage(self):
        helped = self.run_gate("--help")
        self.assertEqual(helped.returncode, 0)
        for status in range(9):
            self.assertIn(b"\n  %d  " % status, helped.stdout)
        version = self.run_gate("--version")
        self.assertEqual((version.returncode, version.stdout), (0, b"quorvel-gate 0.1\n"))

    def test_a_usage_error_is_one_line_never_on_the_callers_line(self):
        # Standard error is the caller's line: the caller gets nothing, only the line's end.
        for caller in ("socket", "pty"):
            with self.subTest(caller=caller):
                if caller == "socket":
                    ours, line = socket.socketpair()
                    source = ours.fileno()
                else:
                    source, line = os.openpty()
                try:
                    status = self.run_gate("--speed", "1", "a:1", stdin=line, stdout=line, stderr=line).returncode
                finally:
                    line.close() if caller == "socket" else os.close(line)
                self.assertEqual(status, 2)
                self.assertEqual(read_some(source, time.monotonic() + WAIT), b"")
                ours.close() if caller == "socket" else os.close(source)
        # Standard error elsewhere (the runner's log): the reason, in one line.
        wrong = self.run_gate("--speed", "1", "a:1")
        self.assertEqual((wrong.returncode, wrong.stdout), (2, b""))
        self.assertEqual(wrong.stderr, b"quorvel-gate: unknown option --speed (see quorvel-gate --help)\n")

    @unittest.skipUnless(shutil.which("man"), "needs man")
    def test_the_manual_gives_every_exit_status_of_help(self):
        page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "man", "quorvel-gate.1")
        shown = subprocess.run(["man", "-l", page], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT,
                               env=dict(os.environ, MANWIDTH="80"), check=True).stdout.decode()
        section = shown[shown.index("EXIT STATUS"):shown.index("EXAMPLES")]
        listed = [int(found.group(1)) for found in re.finditer(r"(?m)^ {7}(\d+) ", section)]
        helped = self.run_gate("--help").stdout.decode()
        self.assertEqual(listed, [int(line.split()[0]) for line in helped.split("Exit status:\n")[1].splitlines()])

    def test_a_line_that_is_not_open(self):
        closed = self.run_gate("127.0.0.1:1", stdin=subprocess.DEVNULL, stdout=None,
                               preexec_fn=lambda: os.close(1))
        self.assertEqual(closed.returncode, 8)
        self.assertIn(b"standard output (the caller's line) is not open", closed.stderr)


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
