#!/usr/bin/env python3
"""Runs the real quorvel binary with COM1 bound to a terminal device: one side of a
pseudo-terminal pair made by socat, with picocom (driven by expect) as the caller's
terminal program on the other side, as a caller on a modem line would meet it. Checks
CORREO.BAT, the local screen (standard output) and when the line ends for each way out."""

import os
import signal
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from door_e2e import CARRIER_LOST, CARRIER_NOTICE_LIMIT, LAST_MENU_LINE, WAIT, signals_to_send
from door_launcher import CONSOLE_LINE, Door, terminal_settings, without_core_dumps
from expect_caller import expect_caller
from line_rates import can_refuse, rates_of, refusing_other_rates
from reading import read_until

QUORVEL = None  # path of the binary, from the command line


@unittest.skipUnless(shutil.which("socat") and shutil.which("picocom") and shutil.which("expect"),
                     "needs socat, picocom and expect")
class TtyBinding(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="quorvel-tty-")
        self.door_side = os.path.join(self.work, "door-tty")
        self.caller_side = os.path.join(self.work, "caller-tty")
        # The "modem line": two pseudo-terminals joined back to back.
        self.wire = subprocess.Popen(
            ["socat", "PTY,link=%s,raw,echo=0" % self.door_side,
             "PTY,link=%s,raw,echo=0" % self.caller_side],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(500):
            if os.path.exists(self.door_side) and os.path.exists(self.caller_side):
                break
            time.sleep(0.01)
        self.assertTrue(os.path.exists(self.door_side), "socat made no terminals")

    def tearDown(self):
        if self.wire.poll() is None:
            self.wire.kill()
        self.wire.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def start_door(self, **options):
        options.setdefault("binding", "tty:" + self.door_side)
        door = Door(QUORVEL, root=self.work, name="board", **options)
        self.addCleanup(door.close)
        return door

    def caller(self, after_menu):
        """picocom on the caller's side: waits for the menu, then runs `after_menu` (expect
        commands); exit status 0 when all went as scripted."""
        return expect_caller("picocom -q -b 2400 " + self.caller_side, after_menu)

    def finish(self, door):
        result = door.finish()
        return result.status, result.local, result.correo

    def test_caller_picks_an_entry_and_stays_on_line_with_the_board(self):
        # The board holds its modem line open, as it does while its door runs.
        boards_copy = os.open(self.door_side, os.O_RDWR | os.O_NOCTTY)
        caller = self.caller('send "2"\nexpect {\n "back with the board" { exit 0 }\n'
                             ' timeout { exit 5 }\n}\n')
        # The terminal program opens its side first, as a caller is on line before the door.
        time.sleep(0.3)
        door = self.start_door()
        status, out, correo = self.finish(door)
        self.assertEqual((status, correo), (0, b"CALL SISTER 2400 1 AAA BBB\r\n"))
        self.assertIn(b"2  The sister board across town\r\n", out)
        # The door has ended; the caller is still on line and hears the board.
        os.write(boards_copy, b"back with the board\r\n")
        transcript, _ = caller.communicate(timeout=WAIT)
        os.close(boards_copy)
        self.assertEqual(caller.returncode, 0, transcript.decode(errors="replace"))

    def test_hang_up_exit(self):
        # A pseudo-terminal has no DTR: the door hangs up by closing its side (socat keeps
        # the pair itself, so the terminal program does not see that).
        caller = self.caller('send "5"\nexpect timeout {}\n')
        time.sleep(0.3)
        door = self.start_door()
        status, out, correo = self.finish(door)
        self.assertEqual((status, correo), (0, b"CALL GOODBYE\r\n"))
        self.assertIn(b"5  Log off and hang up\r\n", out)
        caller.kill()
        caller.communicate()

    def test_caller_who_hangs_up_while_the_menu_waits(self):
        caller = self.caller('exit 0\n')
        time.sleep(0.3)
        door = self.start_door()
        self.assertEqual(caller.wait(timeout=WAIT), 0)
        self.wire.kill()  # the modem line goes dead
        hung_up = time.monotonic()
        status, out, correo = self.finish(door)
        self.assertLess(time.monotonic() - hung_up, CARRIER_NOTICE_LIMIT)
        self.assertEqual(status, 0)
        self.assertTrue(out.endswith(CARRIER_LOST), out)
        self.assertEqual(correo, b"CALL GOODBYE\r\n")
        caller.communicate()


@unittest.skipUnless(shutil.which("stty"), "needs stty")
class TtySettingsGivenBack(unittest.TestCase):
    """The door's line is one side of a pseudo-terminal that the test, as the board, holds
    open; the caller is on the master. The line's settings (raw, CLOCAL, no HUPCL while the
    door runs) must be those found when the door has ended, whichever way it ended."""

    def setUp(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        self.before = terminal_settings(self.path)

    def tearDown(self):
        os.close(self.master)
        os.close(self.slave)

    def check_end(self, door, correo):
        result = door.finish()
        self.assertEqual(result.status, 0, result.errors)
        self.assertEqual(result.correo, correo)
        self.assertEqual(terminal_settings(self.path).decode(), self.before.decode())

    def test_both_exits_and_a_hang_up_signal(self):
        # Each way is what happens after the menu: keys from the caller, signals to the door
        # (SIGINT ends nothing, so a key follows it).
        for how, correo in [((b"2",), b"CALL SISTER 2400 1 AAA BBB\r\n"),
                            ((b"5",), b"CALL GOODBYE\r\n"),
                            ((signal.SIGTERM,), b"CALL GOODBYE\r\n"),
                            ((signal.SIGINT, b"5"), b"CALL GOODBYE\r\n")]:
            with self.subTest(how=how), Door(QUORVEL, binding="tty:" + self.path) as door:
                self.assertIn(LAST_MENU_LINE, read_until(self.master, LAST_MENU_LINE).data)
                self.assertNotEqual(terminal_settings(self.path), self.before)  # the door's own settings
                for step in how:
                    if isinstance(step, bytes):
                        os.write(self.master, step)
                    else:
                        door.process.send_signal(step)
                        time.sleep(0.2)  # time for a signal that wrongly ends the door to do so
                self.check_end(door, correo)
                # What the door sent after the menu, so the next run reads only its own.
                read_until(self.master, limit=0.1)

    def test_a_terminal_reached_twice_is_given_back_once(self):
        # The console's terminal is also COM1's tty: line; then one pseudo-terminal is both
        # COM1 and COM2. The settings found before the door changed anything come back,
        # after a key choice, a hang-up signal and a signal that ends the door.
        for terminal in ("dumb", "xterm"):
            for how, status in ((b"5", 0), (signal.SIGUSR1, -signal.SIGUSR1)):
                with self.subTest(terminal=terminal, how=how):
                    with Door(QUORVEL, binding=CONSOLE_LINE, console="pty", settings={"TERM": terminal},
                              wrap=without_core_dumps,
                              before_start=lambda door: setattr(door, "stty_before", door.stty())) as door:
                        door.read_local_until(LAST_MENU_LINE)
                        self.assertNotEqual(door.stty(), door.stty_before)
                        if isinstance(how, bytes):
                            door.type(how)
                        else:
                            door.process.send_signal(how)
                        self.assertEqual(door.wait(WAIT), status)
                        self.assertEqual(door.stty().decode(), door.stty_before.decode())
        for how, status in ((signal.SIGTERM, 0), (signal.SIGUSR1, -signal.SIGUSR1)):
            with self.subTest(ports="COM1 and COM2", how=how):
                with Door(QUORVEL, binding="tty:" + self.path, settings={"QUORVEL_COM2": "tty:" + self.path},
                          wrap=without_core_dumps) as door:
                    self.assertIn(LAST_MENU_LINE, read_until(self.master, LAST_MENU_LINE).data)
                    self.assertNotEqual(terminal_settings(self.path), self.before)
                    door.process.send_signal(how)
                    self.assertEqual(door.wait(WAIT), status)
                    self.assertEqual(terminal_settings(self.path).decode(), self.before.decode())
                read_until(self.master, limit=0.1)

    def test_signals_that_end_the_door(self):
        # The signal still ends the door by its default action, once the line (and the
        # console's terminal, when it has one) got its settings back. With the console
        # redirected the console takes no terminal, and the line's settings must come back
        # all the same.
        for console in ("pipe", "pty"):
            for sig in signals_to_send((signal.SIGQUIT, signal.SIGSEGV, signal.SIGUSR1, signal.SIGALRM,
                                        signal.SIGXCPU)):
                with self.subTest(console=console, signal=sig.name):
                    console_before = {}
                    with Door(QUORVEL, binding="tty:" + self.path, console=console,
                              settings={"TERM": "xterm"}, wrap=without_core_dumps,
                              before_start=lambda door: console_before.update(
                                  stty=door.stty() if door.terminal_name else None)) as door:
                        self.assertIn(LAST_MENU_LINE, read_until(self.master, LAST_MENU_LINE).data)
                        self.assertNotEqual(terminal_settings(self.path), self.before)
                        door.process.send_signal(sig)
                        self.assertEqual(door.wait(WAIT), -sig)
                        self.assertEqual(terminal_settings(self.path).decode(), self.before.decode())
                        if door.terminal_name:
                            self.assertEqual(door.stty().decode(), console_before["stty"].decode())
                    read_until(self.master, limit=0.1)

    def test_carrier_loss(self):
        # A pseudo-terminal whose other side closes is gone for good, so the carrier that is
        # lost here is that of the door's own port, COM1, a handed-over socket; the tty is
        # bound to COM2 and must be given back all the same.
        with Door(QUORVEL, binding="fd", settings={"QUORVEL_COM2": "tty:" + self.path}) as door:
            door.expect(LAST_MENU_LINE)
            self.assertNotEqual(terminal_settings(self.path), self.before)
            door.hang_up()
            self.check_end(door, b"CALL GOODBYE\r\n")


class TtyLineRates(unittest.TestCase):
    """A door whose rate lies between the standard speeds (14400, 28800), as the caller's
    rate or the board's locked one, on a tty: line that is one side of a pseudo-terminal the
    test holds as the board. The line runs at that rate exactly where the device takes it
    (a pseudo-terminal takes any), read back with termios2 while the menu waits; where the
    device does not, it runs at the nearest standard speed and the run log says so. Either
    way the line gets back the rate it was found at."""

    CASES = (  # (what sets the rate, command-line rate, QUORVEL.CFG's rate and lock, the rate)
        ("the caller's rate", "14400", b"38400\r\nN", 14400),
        ("the locked rate", "2400", b"28800\r\nY", 28800),
    )
    NEAREST = {14400: 19200, 28800: 38400}  # the standard speed each falls back to

    def setUp(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        self.found = rates_of(self.slave)
        self.work = tempfile.mkdtemp(prefix="quorvel-rates-")

    def tearDown(self):
        os.close(self.master)
        os.close(self.slave)
        shutil.rmtree(self.work, ignore_errors=True)

    def run_door(self, rate, cfg_rate, log, wrap=None):
        """Runs the door to its menu and gives the line's rates then; the caller then logs
        off."""
        cfg = b"Sample board\r\n" + cfg_rate + b"\r\nnot used\r\nCALL GOODBYE\r\n"
        with Door(QUORVEL, binding="tty:" + self.path, args=[rate, "1", "AAA", "BBB"],
                  files={"QUORVEL.CFG": cfg}, settings={"QUORVEL_LOG": log}, wrap=wrap) as door:
            self.assertIn(LAST_MENU_LINE, read_until(self.master, LAST_MENU_LINE).data)
            during = rates_of(self.slave)
            os.write(self.master, b"5")
            result = door.finish()
            self.assertEqual((result.status, result.correo), (0, b"CALL GOODBYE\r\n"), result.errors)
        read_until(self.master, limit=0.1)  # what the door sent after the menu
        self.assertEqual(rates_of(self.slave), self.found)
        with open(log, "rb") as f:
            return during, f.read().decode()

    def test_a_rate_between_the_standard_speeds_runs_exactly(self):
        for how, rate, cfg_rate, asked in self.CASES:
            with self.subTest(how=how):
                log = os.path.join(self.work, "taken-%d.log" % asked)
                during, logged = self.run_door(rate, cfg_rate, log)
                self.assertEqual(during, (asked, asked))
                self.assertIn("port COM1 at %d bits per second: result 0" % asked, logged)
                self.assertNotIn("tty line on COM1", logged)

    @unittest.skipUnless(can_refuse(), "needs a machine that lets a process filter its system calls")
    def test_a_device_that_does_not_take_the_rate_runs_at_the_nearest_speed_and_the_log_says_so(self):
        for how, rate, cfg_rate, asked in self.CASES:
            with self.subTest(how=how):
                log = os.path.join(self.work, "refused-%d.log" % asked)
                during, logged = self.run_door(rate, cfg_rate, log, wrap=refusing_other_rates)
                runs = self.NEAREST[asked]
                self.assertEqual(during, (runs, runs))
                self.assertIn("tty line on COM1 runs at %d bits per second, not the %d the door set: "
                              "the device does not take that rate\n" % (runs, asked), logged)


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
