#!/usr/bin/env python3
"""The real quorvel binary on a pseudo-terminal, as its console, for every way out: the
plain console (TERM=dumb) and the curses console (TERM=xterm) give the terminal back as
found (stty -a the same after the run as before it) after a key choice, SIGTERM, SIGHUP, a
SIGINT (which ends nothing: a key choice follows it) and every other signal whose default
action ends a process (SIGQUIT, the crash signals, SIGUSR1, SIGALRM, SIGXCPU, the real-time
signals...: these still end the door by their own default action); and
a hang-up signal during a key wait that runs no checkpoints (the invalid-port message's,
the fatal report's), with no key ever typed, ends the run with status 0 within three
seconds."""

import os
import shutil
import signal
import socket
import sys
import time
import unittest

from door_e2e import ARGS, ENDING_SIGNALS, signals_to_send
from door_launcher import Door as Launch, without_core_dumps

QUORVEL = None  # path of the binary, from the command line
LAST_MENU_LINE = b"5  Log off and hang up"
INVALID_PORT = b"you specified the correct com port"
HIT_ANY_KEY = b"Hit any key to return to system"
SIGNAL_END_LIMIT = 3.0  # seconds from the signal to the end of the door
# How long a key wait must still be waiting, unattended, before the signal is sent.
STILL_WAITING = 0.5
TERMINALS = ("dumb", "xterm")


class Door(Launch):
    """The door in a fresh copy of the sample board with a pseudo-terminal as its console
    (whose settings before the start are kept in stty_before), started with `args` and the
    QUORVEL_ `settings`. A caller's socket is handed over for the setting named
    `binding_setting` (an fd: binding), when given."""

    def __init__(self, terminal, args=ARGS, binding_setting=None, **settings):
        caller, door_end, pass_fds = None, None, ()
        if binding_setting:
            caller, door_end = socket.socketpair()
            settings[binding_setting] = "fd:%d,raw" % door_end.fileno()
            pass_fds = (door_end.fileno(),)
        settings["TERM"] = terminal
        try:
            super().__init__(QUORVEL, binding=None, console="pty", args=args, settings=settings,
                             pass_fds=pass_fds, wrap=without_core_dumps,
                             before_start=self.note_terminal)
        finally:
            if door_end is not None:
                door_end.close()  # the door holds the only copy
        self.caller = caller  # closed by close()

    def note_terminal(self, _):
        self.stty_before = self.stty()

    def end(self, since):
        """Waits for the end; gives (status, seconds since `since`)."""
        result = self.finish(since=since)
        return result.status, result.seconds


@unittest.skipUnless(shutil.which("stty"), "needs stty")
class TerminalGivenBack(unittest.TestCase):
    def run_to_the_menu_and(self, terminal, finish):
        """Runs the door with COM1 local to its menu, then `finish(door)`; gives the status."""
        with Door(terminal, QUORVEL_COM1="local") as door:
            door.read_local_until(LAST_MENU_LINE)
            self.assertNotEqual(door.stty(), door.stty_before)  # the door took it over
            finish(door)
            status, _ = door.end(time.monotonic())
            self.assertEqual(door.stty(), door.stty_before)
            return status

    def test_after_a_key_choice_and_the_termination_signals(self):
        def interrupt_then_choose(door):
            door.process.send_signal(signal.SIGINT)
            time.sleep(0.2)
            self.assertIsNone(door.process.poll(), "SIGINT ended the door")
            door.type(b"2")

        for terminal in TERMINALS:
            with self.subTest(terminal=terminal, end="key choice"):
                self.assertEqual(self.run_to_the_menu_and(terminal, lambda door: door.type(b"2")), 0)
            with self.subTest(terminal=terminal, end="SIGINT, then a key choice"):
                self.assertEqual(self.run_to_the_menu_and(terminal, interrupt_then_choose), 0)
            for sig in (signal.SIGTERM, signal.SIGHUP):
                with self.subTest(terminal=terminal, end=sig.name):
                    self.run_to_the_menu_and(terminal, lambda door, sig=sig: door.process.send_signal(sig))

    def test_every_other_ending_signal_takes_its_default_action_after_it(self):
        for terminal in TERMINALS:
            for sig in signals_to_send(ENDING_SIGNALS):
                with self.subTest(terminal=terminal, signal=int(sig)):
                    status = self.run_to_the_menu_and(
                        terminal, lambda door, sig=sig: door.process.send_signal(sig))
                    self.assertEqual(status, -sig)


class UnattendedKeyWaits(unittest.TestCase):
    # The door's ports: COM1 has no UART (the invalid-port message) or a caller's socket
    # (the fatal report of a command line with too few blanks). A host line is bound either
    # way, so the hang-up signals end the call instead of the process.
    # After the invalid-port wait the run goes on to its carrier-loss path (COM1 has no
    # carrier); the fatal report's run ends without writing CORREO.BAT.
    WAITS = (
        ("invalid port", ARGS, "QUORVEL_COM2", INVALID_PORT, b"CALL GOODBYE\r\n"),
        ("fatal report", ["2400", "1"], "QUORVEL_COM1", HIT_ANY_KEY, None),
    )

    def test_a_hang_up_signal_ends_the_wait(self):
        for name, args, setting, marker, correo in self.WAITS:
            for terminal in TERMINALS:
                for sig in (signal.SIGTERM, signal.SIGHUP):
                    with self.subTest(wait=name, terminal=terminal, signal=sig.name):
                        with Door(terminal, args, binding_setting=setting) as door:
                            door.read_local_until(marker)
                            time.sleep(STILL_WAITING)
                            self.assertIsNone(door.process.poll(), "the wait did not wait")
                            sent = time.monotonic()
                            door.process.send_signal(sig)
                            status, took = door.end(sent)
                            self.assertEqual(status, 0)
                            self.assertLess(took, SIGNAL_END_LIMIT)
                            self.assertEqual(door.correo(), correo)


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
