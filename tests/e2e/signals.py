#!/usr/bin/env python3
"""SIGHUP, SIGTERM and SIGINT sent to the real quorvel binary with a caller on a socket
(telnet and raw listen: bindings): while the welcome goes out, while the menu waits, with
the choice just made (dispatch and exit under way) and with the terminal as its console.
A hang-up signal ends the run within three seconds through the carrier-loss path
(CORREO.BAT gets the after-call command, the caller is hung up on) or through the exit
already under way; the terminal's settings are as before; SIGINT never stops the door."""

import os
import shutil
import signal
import sys
import time
import unittest

from door_e2e import GOODBYE, HAND_OFF, LAST_MENU_LINE
from door_launcher import Door as Launch

QUORVEL = None  # path of the binary, from the command line
MAILNET = HAND_OFF[b"1"]
SISTER = HAND_OFF[b"2"]
CARRIER_LOST = b"Carrier is lost."
SIGNAL_END_LIMIT = 3.0  # seconds from the signal to the end of the door


class Door(Launch):
    """The door in a fresh copy of the sample board, COM1 a listen: binding, its caller
    connected; standard output a pipe, or a pseudo-terminal that is also its controlling
    terminal (whose settings before the start are kept in stty_before)."""

    def __init__(self, binding="listen:127.0.0.1:0", terminal=False):
        if terminal:
            super().__init__(QUORVEL, binding=binding, console="pty", settings={"TERM": "xterm"},
                             before_start=self.note_terminal)
        else:
            super().__init__(QUORVEL, binding=binding)
        self.call()

    def note_terminal(self, _):
        self.stty_before = self.stty()

    def caller_hung_up(self):
        """Reads until the connection ends; True when it did within the bound."""
        return self.read_to_end()[1]

    def end(self, since):
        """Waits for the end; gives (status, seconds since `since`, local output, CORREO.BAT)."""
        result = self.finish(since=since)
        return result.status, result.seconds, result.local, result.correo


class HangUpSignals(unittest.TestCase):
    def test_while_the_welcome_goes_out_and_while_the_menu_waits(self):
        for binding in ("listen:127.0.0.1:0", "listen:127.0.0.1:0,raw"):
            for sig in (signal.SIGHUP, signal.SIGTERM):
                for moment in ("welcome", "menu"):
                    with self.subTest(binding=binding, signal=sig.name, moment=moment):
                        door = Door(binding)
                        try:
                            if moment == "menu":
                                door.expect(LAST_MENU_LINE)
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
                        door.expect(LAST_MENU_LINE)
                        door.send(key)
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
                    door.expect(LAST_MENU_LINE)
                    for _ in range(3):
                        door.process.send_signal(signal.SIGINT)
                    # (Ctrl-C typed at the door's terminal is a key like any other: it
                    # would be the choice, so only the signal is sent here.)
                    time.sleep(0.2)
                    self.assertIsNone(door.process.poll())
                    door.send(b"2")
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
                    door.expect(LAST_MENU_LINE)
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
