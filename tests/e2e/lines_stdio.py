#!/usr/bin/env python3
"""Runs the real quorvel binary with COM1 bound to standard input and output: once on
plain pipes (the exact bytes), and as a door launched by the telnet daemon (telnetd -E, the
door on a pseudo-terminal) with the telnet client, driven by expect, as the caller. Checks
that the caller gets the door's text and nothing meant for the local screen, CORREO.BAT,
and the caller hanging up while the menu waits."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest

from door_e2e import ARGS, CARRIER_NOTICE_LIMIT, MENU, WAIT, WELCOME, read_file, signals_to_send
from door_launcher import OPEN, Door, new_board, without_core_dumps
from expect_caller import telnet_caller

QUORVEL = None  # path of the binary, from the command line
TELNETD = shutil.which("telnetd") or ("/usr/sbin/telnetd" if os.path.exists("/usr/sbin/telnetd") else None)


def wait_for_line(path, limit=WAIT):
    """Whether `path` holds a whole line within `limit` seconds. The door makes the file, then
    writes its line, and telnetd can end before the door has: the file alone may be empty."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if (read_file(path) or b"").endswith(b"\r\n"):
            return True
        time.sleep(0.01)
    return False


def wait_for_whole_line(path, limit=WAIT):
    """What `path` holds once it ends in a line end, or at the limit. The door creates
    CORREO.BAT before it writes its line, and telnetd may end before the door it started."""
    deadline = time.monotonic() + limit
    while True:
        held = read_file(path) if os.path.exists(path) else b""
        if held.endswith(b"\r\n") or time.monotonic() >= deadline:
            return held
        time.sleep(0.01)


class Board:
    def __init__(self):
        self.path = new_board()
        self.correo = os.path.join(self.path, "CORREO.BAT")

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class StdioOnATerminal(unittest.TestCase):
    def test_quit_and_crash_signals_give_the_callers_terminal_back(self):
        # The caller's pseudo-terminal goes raw for the line, and the signal still ends the
        # door by its default action once the terminal has its settings back.
        for sig in signals_to_send((signal.SIGQUIT, signal.SIGSEGV)):
            with self.subTest(signal=sig.name):
                found = {}
                with Door(QUORVEL, binding="stdio", console="pty", wrap=without_core_dumps,
                          before_start=lambda door: found.update(stty=door.stty())) as door:
                    door.read_local_until(MENU)
                    self.assertNotEqual(door.stty(), found["stty"])
                    door.process.send_signal(sig)
                    self.assertEqual(door.wait(WAIT), -sig)
                    self.assertEqual(door.stty().decode(), found["stty"].decode())


class StdioOnPipes(unittest.TestCase):
    def test_caller_gets_exactly_the_doors_text(self):
        for key, correo in [(b"1", b"CALL MAILNET 2400 1 AAA BBB\r\n"), (b"5", b"CALL GOODBYE\r\n")]:
            with self.subTest(key=key), Door(QUORVEL, binding="stdio", keys=OPEN) as door:
                # The key comes once the menu is there; input stays open, as a caller's does.
                door.read_local_until(MENU)
                door.type(key)
                result = door.finish()
                # The local screen's copy of each line goes nowhere near the caller.
                self.assertEqual(result.local, WELCOME + MENU)
                self.assertEqual(result.errors, b"")
                self.assertEqual(result.status, 0)
                self.assertEqual(result.correo, correo)

    def test_end_of_input_is_the_caller_hanging_up(self):
        with Door(QUORVEL, binding="stdio") as door:
            result = door.finish()
        self.assertEqual(result.status, 0)
        self.assertEqual(result.local, WELCOME + MENU)  # "Carrier is lost." is local only
        self.assertEqual(result.correo, b"CALL GOODBYE\r\n")


@unittest.skipUnless(TELNETD and shutil.which("telnet") and shutil.which("expect"),
                     "needs telnetd, telnet and expect")
class DoorUnderTelnetd(unittest.TestCase):
    """This script plays inetd: it accepts one connection and starts telnetd on it, with
    the door (through a small launcher script) instead of the login program."""

    def setUp(self):
        self.board = Board()
        self.launcher = os.path.join(self.board.path, "door.sh")
        with open(self.launcher, "w") as f:
            f.write("#!/bin/sh\ncd '%s' && QUORVEL_COM1=stdio exec '%s' %s\n"
                    % (self.board.path, QUORVEL, " ".join(ARGS)))
        os.chmod(self.launcher, 0o755)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.daemon = None

    def tearDown(self):
        self.listener.close()
        if self.daemon and self.daemon.poll() is None:
            self.daemon.kill()
        if self.daemon:
            self.daemon.wait()
        self.board.remove()

    def serve_one_caller(self):
        connection, _ = self.listener.accept()
        self.daemon = subprocess.Popen([TELNETD, "-h", "-E", self.launcher], stdin=connection,
                                       stdout=connection, stderr=subprocess.DEVNULL)
        connection.close()

    def caller(self, after_menu):
        caller = telnet_caller(self.port, after_menu)
        self.serve_one_caller()
        return caller

    def test_telnet_caller_picks_an_entry(self):
        caller = self.caller('send "3"\nexpect {\n "Connection closed" { exit 0 }\n eof { exit 0 }\n'
                             ' timeout { exit 3 }\n}\n')
        transcript, _ = caller.communicate(timeout=WAIT * 2)
        self.assertEqual(caller.returncode, 0, transcript.decode(errors="replace"))
        self.assertEqual(self.daemon.wait(timeout=WAIT), 0)
        self.assertEqual(wait_for_whole_line(self.board.correo), b"CALL GAMES 2400 1 AAA BBB\r\n")
        # The door's text, and no screen painting of the local console.
        self.assertIn(WELCOME + MENU, transcript.replace(b"\x00", b""))
        self.assertNotIn(b"\x1b[", transcript)

    def test_caller_who_hangs_up_while_the_menu_waits(self):
        caller = self.caller("exit 0\n")
        self.assertEqual(caller.wait(timeout=WAIT), 0)
        caller.communicate()
        hung_up = time.monotonic()
        self.assertTrue(wait_for_line(self.board.correo))
        self.assertLess(time.monotonic() - hung_up, CARRIER_NOTICE_LIMIT)
        self.daemon.wait(timeout=WAIT)
        self.assertEqual(wait_for_whole_line(self.board.correo), b"CALL GOODBYE\r\n")


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
