#!/usr/bin/env python3
"""SIGHUP, SIGTERM and SIGINT sent to the real quorvel binary with a caller on a socket
(telnet and raw listen: bindings): while the welcome goes out, while the menu waits, with
the choice just made (dispatch and exit under way) and with the terminal as its console.
A hang-up signal ends the run within three seconds through the carrier-loss path
(CORREO.BAT gets the after-call command, the caller is hung up on) or through the exit
already under way; the terminal's settings are as before; SIGINT never stops the door."""

import os
import select
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from door_e2e import ARGS, WAIT, call_listening_door, copy_sample_board, door_environment, receive_until

QUORVEL = None  # path of the binary, from the command line
LAST_MENU_LINE = b"5  Log off and hang up\r\n"
FIELDS = b" 2400 1 AAA BBB\r\n"
GOODBYE = b"CALL GOODBYE\r\n"
MAILNET = b"CALL MAILNET" + FIELDS
SISTER = b"CALL SISTER" + FIELDS
CARRIER_LOST = b"Carrier is lost."
SIGNAL_END_LIMIT = 3.0  # seconds from the signal to the end of the door


class Door:
    """The door in a fresh copy of the sample board, COM1 a listen: binding; standard input
    and output pipes, or a pseudo-terminal that is also its controlling terminal."""

    def __init__(self, binding="listen:127.0.0.1:0", terminal=False):
        self.board = copy_sample_board("quorvel-signals-")
        env = door_environment(QUORVEL_COM1=binding)
        self.master = None
        self.slave_name = None
        if terminal:
            env["TERM"] = "xterm"
            self.master, slave = os.openpty()
            self.slave_name = os.ttyname(slave)
            self.stty_before = self.stty()
            self.process = subprocess.Popen([QUORVEL] + ARGS, cwd=self.board, env=env,
                                            stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                            start_new_session=True)
            os.close(slave)
        else:
            self.process = subprocess.Popen([QUORVEL] + ARGS, cwd=self.board, env=env,
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE)
        self.caller = call_listening_door(self.process)
        self.received = b""
        self.screen = b""

    def stty(self):
        return subprocess.run(["stty", "-a", "-F", self.slave_name], stdout=subprocess.PIPE,
                              check=True).stdout

    def read_until(self, marker):
        self.received = receive_until(self.caller, marker, self.received)
        if marker not in self.received:
            raise AssertionError("no %r in %r" % (marker, self.received[-200:]))

    def caller_hung_up(self):
        """Reads until the connection ends; True when it did within the bound."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.caller], [], [], deadline - time.monotonic())
            if not ready:
                return False
            try:
                chunk = self.caller.recv(65536)
            except ConnectionResetError:
                return True
            if not chunk:
                return True
            self.received += chunk
        return False

    def drain_screen(self):
        """Reads what the pseudo-terminal shows, so that the door never blocks on it."""
        while self.master is not None:
            ready, _, _ = select.select([self.master], [], [], 0)
            if not ready:
                return
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.screen += chunk

    def end(self, since):
        """Waits for the end; gives (status, seconds since `since`, local output, CORREO.BAT)."""
        deadline = time.monotonic() + WAIT
        while self.process.poll() is None and time.monotonic() < deadline:
            self.drain_screen()
            time.sleep(0.01)
        took = time.monotonic() - since
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.drain_screen()
        out = self.process.stdout.read() if self.process.stdout else self.screen
        path = os.path.join(self.board, "CORREO.BAT")
        correo = None
        if os.path.exists(path):
            with open(path, "rb") as f:
                correo = f.read()
        return self.process.returncode, took, out, correo

    def close(self):
        self.caller.close()
        if self.master is not None:
            os.close(self.master)
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            if stream:
                stream.close()
        shutil.rmtree(self.board, ignore_errors=True)


class HangUpSignals(unittest.TestCase):
    def test_while_the_welcome_goes_out_and_while_the_menu_waits(self):
        for binding in ("listen:127.0.0.1:0", "listen:127.0.0.1:0,raw"):
            for sig in (signal.SIGHUP, signal.SIGTERM):
                for moment in ("welcome", "menu"):
                    with self.subTest(binding=binding, signal=sig.name, moment=moment):
                        door = Door(binding)
                        try:
                            if moment == "menu":
                                door.read_until(LAST_MENU_LINE)
                            sent = time.monotonic()
                            door.process.send_signal(sig)
                            self.assertTrue(door.caller_hung_up())
                            status, took, out, correo = door.end(sent)
                            self.assertEqual(status, 0)
                            self.assertLess(took, SIGNAL_END_LIMIT)
                            self.assertEqual(correo, GOODBYE)
                            self.assertIn(CARRIER_LOST, out)
                        finally:
                            door.close()

    def test_with_the_choice_made(self):
        # The key and the signal together: the dispatch or the exit is under way (it takes
        # well under a millisecond, so which one the signal meets cannot be chosen from
        # here). The run ends by the exit under way, or by the carrier-loss path when the
        # watch's tick comes first; never otherwise.
        for key, outcomes in ((b"1", (MAILNET, GOODBYE)), (b"5", (GOODBYE,))):
            for sig in (signal.SIGHUP, signal.SIGTERM):
                with self.subTest(key=key, signal=sig.name):
                    door = Door()
                    try:
                        door.read_until(LAST_MENU_LINE)
                        door.caller.sendall(key)
                        sent = time.monotonic()
                        door.process.send_signal(sig)
                        self.assertTrue(door.caller_hung_up())
                        status, took, out, correo = door.end(sent)
                        self.assertEqual(status, 0)
                        self.assertLess(took, SIGNAL_END_LIMIT)
                        self.assertIn(correo, outcomes)
                        if correo == GOODBYE and key == b"1":
                            self.assertIn(CARRIER_LOST, out)
                    finally:
                        door.close()

    def test_interrupt_never_stops_the_door(self):
        for terminal in (False, True):
            with self.subTest(terminal=terminal):
                door = Door(terminal=terminal)
                try:
                    door.read_until(LAST_MENU_LINE)
                    for _ in range(3):
                        door.process.send_signal(signal.SIGINT)
                    # (Ctrl-C typed at the door's terminal is a key like any other: it
                    # would be the choice, so only the signal is sent here.)
                    time.sleep(0.2)
                    door.drain_screen()
                    self.assertIsNone(door.process.poll())
                    door.caller.sendall(b"2")
                    self.assertTrue(door.caller_hung_up())
                    status, _, _, correo = door.end(time.monotonic())
                    self.assertEqual((status, correo), (0, SISTER))
                finally:
                    door.close()

    @unittest.skipUnless(shutil.which("stty"), "needs stty")
    def test_terminal_given_back_after_a_hang_up_signal(self):
        for sig in (signal.SIGHUP, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                door = Door(terminal=True)
                try:
                    door.read_until(LAST_MENU_LINE)
                    door.drain_screen()
                    self.assertNotEqual(door.stty(), door.stty_before)  # the door took it over
                    sent = time.monotonic()
                    door.process.send_signal(sig)
                    self.assertTrue(door.caller_hung_up())
                    status, took, _, correo = door.end(sent)
                    self.assertEqual((status, correo), (0, GOODBYE))
                    self.assertLess(took, SIGNAL_END_LIMIT)
                    self.assertEqual(door.stty(), door.stty_before)
                finally:
                    door.close()


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
