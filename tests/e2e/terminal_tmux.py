#!/usr/bin/env python3
"""Runs the real quorvel binary in a tmux pane, as a sysop starts it on a terminal with COM1
wired to a local line, and reads the pane back: the welcome and the menu on the screen, a
key chosen with send-keys, the right CORREO.BAT, the PC's box-drawing characters shown as
such, the door's final screen (the menu, "Carrier is lost.", the fatal report) and a
start-up failure left on the normal screen, on the curses and the plain console, and the
terminal's modes (stty -a) the same after the run as before it, whichever way it ends."""

import itertools
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from door_e2e import ARGS, WAIT, door_environment, read_file
from door_launcher import new_board

QUORVEL = None  # path of the binary, from the command line
LOOK_INTERVAL = 0.05
RUN_NUMBERS = itertools.count(1)
KEY_RETRY = 0.5  # seconds between keys typed at the fatal report's key wait
WELCOME = "Welcome to Quorvel"
LAST_MENU_LINE = "5  Log off and hang up"
CARRIER_LOST = "Carrier is lost."

# A caller on a socket handed over as an fd: binding, who hangs up once the menu has come:
# the door's run ends by its carrier-loss path.
CALLER_WHO_HANGS_UP = """import os, socket, subprocess, sys
caller, door_end = socket.socketpair()
os.environ["QUORVEL_COM1"] = "fd:%d,raw" % door_end.fileno()
door = subprocess.Popen(sys.argv[1:], pass_fds=(door_end.fileno(),))
door_end.close()
got = b""
while b"hang up" not in got:
    chunk = caller.recv(4096)
    if not chunk:
        break
    got += chunk
caller.close()
sys.exit(door.wait())
"""

# What the pane runs: the terminal's modes before, the door (as the process whose id it
# leaves behind), its status and the modes after; then the pane stays for reading.
PANE_SCRIPT = """#!/bin/sh
stty -a > stty.before
sh -c 'echo $$ > door.pid; exec "$@"' door "$@"
echo $? > status.tmp
stty -a > stty.after
mv status.tmp status
echo "RUN IS OVER"
exec sleep 3600
"""


@unittest.skipUnless(shutil.which("tmux"), "needs tmux")
class TerminalRuns(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="quorvel-terminal-")
        # The door runs inside tmux, not through the launcher: only its board copy is shared.
        self.board = new_board(root=self.work, name="board")
        self.socket = None
        # The tests' own environment, outside any tmux that runs them.
        env = door_environment(LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env = {k: v for k, v in env.items() if not k.startswith("TMUX")}

    def tearDown(self):
        self.stop_tmux()
        shutil.rmtree(self.work, ignore_errors=True)

    def stop_tmux(self):
        if self.socket:
            subprocess.run(self.tmux("kill-server"), env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        self.socket = None
        # A door that a failed run left waiting must not outlive the test.
        pid_file = os.path.join(self.board, "door.pid")
        pid = read_file(pid_file)
        if pid:
            os.remove(pid_file)
            try:
                with open("/proc/%d/cmdline" % int(pid), "rb") as f:
                    if QUORVEL.encode() in f.read():
                        os.kill(int(pid), signal.SIGKILL)
            except (OSError, ValueError):
                pass

    def tmux(self, *args):
        return ["tmux", "-u", "-L", self.socket, "-f", "/dev/null"] + list(args)

    def start(self, args=ARGS, line="local", terminal=None, hanging_up_caller=False):
        # A tmux server of its own for each run, so no run meets another's leftovers; the
        # one of an earlier run (a failed subtest's) goes first.
        self.stop_tmux()
        self.socket = "quorvel-test-%d-%d" % (os.getpid(), next(RUN_NUMBERS))
        script = os.path.join(self.board, "run.sh")
        with open(script, "w") as f:
            f.write(PANE_SCRIPT)
        os.chmod(script, 0o755)
        command = ["env", "QUORVEL_COM1=" + line] + (["TERM=" + terminal] if terminal else []) + [script]
        if hanging_up_caller:
            caller = os.path.join(self.board, "caller.py")
            with open(caller, "w") as f:
                f.write(CALLER_WHO_HANGS_UP)
            command += ["python3", caller]
        command += [QUORVEL] + args
        subprocess.run(self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-c", self.board,
                                 " ".join("'%s'" % part for part in command)),
                       env=self.env, check=True)

    def screen(self):
        shown = subprocess.run(self.tmux("capture-pane", "-p", "-t", "0"), env=self.env,
                               stdout=subprocess.PIPE, check=True)
        return shown.stdout.decode("utf-8")

    def wait_for(self, condition, what):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(LOOK_INTERVAL)
        self.fail("waited in vain for %s; the pane shows:\n%s" % (what, self.screen()))

    def look_until(self, condition, limit=KEY_RETRY):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if condition():
                return True
            time.sleep(LOOK_INTERVAL)
        return False

    def wait_for_screen(self, text):
        self.wait_for(lambda: text in self.screen(), repr(text))

    def send(self, key):
        subprocess.run(self.tmux("send-keys", "-t", "0", key), env=self.env, check=True)

    def wait_for_end(self):
        self.wait_for(lambda: os.path.exists(os.path.join(self.board, "status")), "the end of the run")
        self.wait_for_screen("RUN IS OVER")
        return int(read_file(os.path.join(self.board, "status")))

    def assert_terminal_given_back(self):
        before = read_file(os.path.join(self.board, "stty.before"))
        self.assertTrue(before)
        self.assertEqual(read_file(os.path.join(self.board, "stty.after")), before)

    def correo(self):
        return read_file(os.path.join(self.board, "CORREO.BAT"))

    def test_menu_choice_writes_the_hand_off_file(self):
        self.start()
        self.wait_for_screen(LAST_MENU_LINE)
        shown = self.screen().splitlines()
        self.assertEqual(shown[0], WELCOME)
        self.assertIn("2  The sister board across town", shown)
        self.send("2")
        self.assertEqual(self.wait_for_end(), 0)
        self.assertEqual(self.correo(), b"CALL SISTER 2400 1 AAA BBB\r\n")
        self.assert_terminal_given_back()
        # The door's final screen stays on the normal screen, above what came after it.
        shown = self.screen().splitlines()
        self.assertEqual(shown[0], WELCOME)
        self.assertLess(shown.index(LAST_MENU_LINE), shown.index("RUN IS OVER"))

    def test_final_screen_of_a_lost_call_stays(self):
        for terminal in ("xterm", "dumb"):
            with self.subTest(terminal=terminal):
                self.start(terminal=terminal, hanging_up_caller=True)
                self.assertEqual(self.wait_for_end(), 0)
                self.assertEqual(self.correo(), b"CALL GOODBYE\r\n")
                shown = [row.rstrip() for row in self.screen().splitlines()]
                self.assertIn(WELCOME, shown)
                self.assertLess(shown.index(LAST_MENU_LINE), shown.index(CARRIER_LOST))
                self.assertLess(shown.index(CARRIER_LOST), shown.index("RUN IS OVER"))
                self.assert_terminal_given_back()

    def test_menu_line_shows_box_drawing_characters(self):
        with open(os.path.join(self.board, "BBS.MNU"), "ab") as f:
            f.write(b"\xc9\xcd\xcd\xcd\xbb \xb0\xb1\xb2\xdb \x82t\x82\r\n")
        self.start()
        self.wait_for_screen("╔═══╗ ░▒▓█ été")
        self.send("5")
        self.assertEqual(self.wait_for_end(), 0)
        self.assertEqual(self.correo(), b"CALL GOODBYE\r\n")
        self.assert_terminal_given_back()

    def test_fatal_report_stays_on_the_normal_screen(self):
        self.start(["2400", "1"])
        self.wait_for_screen("Hit any key to return to system")
        self.assertIn("Illegal function call in line No line number in module QUORVEL  at address ",
                      self.screen())
        # Keys typed during the short pause after the message are dropped: type until
        # one is taken.
        status_file = os.path.join(self.board, "status")
        self.wait_for(lambda: self.send("x") or self.look_until(lambda: os.path.exists(status_file)),
                      "a key taken by the key wait")
        self.assertEqual(self.wait_for_end(), 0)
        self.assertIn("Illegal function call in line No line number in module QUORVEL  at address ",
                      self.screen())
        # The sysop's line about the command line came before the console took the terminal.
        joined = self.screen().replace("\n", "")
        self.assertLess(joined.index("quorvel: the door needs the board's four fields"),
                        joined.index("Illegal function call in line"))
        self.assert_terminal_given_back()

    def test_a_line_for_the_sysop_waits_below_the_last_screen(self):
        # Written while the console held the terminal, it would be lost at the next repaint.
        self.start(line="none")
        self.wait_for_screen("The com port specified is invalid.")
        self.assertNotIn("quorvel: COM1", self.screen())
        self.send("x")
        self.assertEqual(self.wait_for_end(), 0)
        joined = self.screen().replace("\n", "")
        line = 'quorvel: COM1 is not wired: QUORVEL_COM1 is "none" (see quorvel(1))'
        self.assertLess(joined.index(CARRIER_LOST), joined.index(line))
        self.assertLess(joined.index(line), joined.index("RUN IS OVER"))
        self.assertEqual(self.correo(), b"CALL GOODBYE\r\n")
        self.assert_terminal_given_back()

    def test_start_up_failure_leaves_the_screen_alone(self):
        # A line that cannot be opened: the reason stays on the screen, and the run ends with
        # the after-call command without a key from the sysop.
        self.start(line="bogus")
        self.assertEqual(self.wait_for_end(), 0)
        shown = self.screen()
        self.assertIn('quorvel: QUORVEL_COM1="bogus" is not a line binding', shown)
        self.assertNotIn(WELCOME, shown)
        self.assertEqual(self.correo(), b"CALL GOODBYE\r\n")
        self.assert_terminal_given_back()

    def test_termination_signals_give_the_terminal_back(self):
        for signal_number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal_number.name):
                for name in ("status", "stty.after", "CORREO.BAT"):
                    if os.path.exists(os.path.join(self.board, name)):
                        os.remove(os.path.join(self.board, name))
                self.start()
                self.wait_for_screen(LAST_MENU_LINE)
                os.kill(int(read_file(os.path.join(self.board, "door.pid"))), signal_number)
                self.wait_for_end()
                self.assert_terminal_given_back()
                # Either the signal ended the process (the door's screen went with it) or
                # the run ended by its carrier-loss path, whose final screen stays.
                shown = self.screen()
                if WELCOME in shown:
                    self.assertIn(CARRIER_LOST, shown)


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
