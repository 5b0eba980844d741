#!/usr/bin/env python3
"""Callers on UTF-8 terminals (",utf8"): the real quorvel binary on a listen: binding, a
scripted caller for the exact bytes both ways (the menu's PC characters as UTF-8, a key
chosen by its digit, a character without a CP437 form dropped and counted in the run log
however the reads cut it), and the real telnet client in a tmux pane with LANG=C.UTF-8
showing the menu's box characters as box characters."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from door_e2e import MENU, WAIT, WELCOME, door_environment, read_file
from door_launcher import Door
from telnet import OFFERS

QUORVEL = None  # path of the binary, from the command line
# A menu line of the PC's box and block characters and accented letters, below the sample
# menu's five (it makes a sixth entry, which the tests never choose).
PC_LINE = b"\xc9\xcd\xcd\xcd\xbb \xb0\xb1\xb2\xdb \x82t\x82"
PC_LINE_SHOWN = "╔═══╗ ░▒▓█ été"
LAST_LINE = PC_LINE_SHOWN.encode() + b"\r\n"


def board_menu():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "board",
                           "BBS.MNU"), "rb") as f:
        return {"BBS.MNU": f.read() + PC_LINE + b"\r\n"}


class ScriptedUtf8Caller(unittest.TestCase):
    def call(self, binding, log):
        door = Door(QUORVEL, binding=binding, console="discard", files=board_menu(),
                    settings={"QUORVEL_LOG": log})
        self.addCleanup(door.close)
        door.call()
        return door

    def test_caller_chooses_an_entry_by_typing_its_digit(self):
        for binding, offers in (("listen:127.0.0.1:0,utf8", OFFERS), ("listen:127.0.0.1:0,raw,utf8", b"")):
            with self.subTest(binding=binding):
                log = tempfile.NamedTemporaryFile(delete=False)
                log.close()
                self.addCleanup(os.remove, log.name)
                door = self.call(binding, log.name)
                got = door.expect(LAST_LINE)
                self.assertEqual(got, offers + WELCOME + MENU + LAST_LINE)
                # A character without a CP437 form, cut across two reads, then the digit.
                door.send("€".encode()[:2])
                time.sleep(0.2)
                door.send("€".encode()[2:] + b"2")
                result = door.finish()
                self.assertEqual(result.correo, b"CALL SISTER 2400 1 AAA BBB\r\n")
                logged = read_file(log.name).decode()
                self.assertIn("UTF-8 caller on COM1: 1 character without a CP437 form dropped", logged)

    def test_a_character_with_a_cp437_byte_reaches_the_door_as_that_byte(self):
        # é is 82h: the door reads the item file of that key, named by that byte.
        files = board_menu()
        files[os.fsdecode(b"\x82.TXT")] = b"CALL ACCENT\r\n"
        door = Door(QUORVEL, binding="listen:127.0.0.1:0,raw,utf8", console="discard", files=files)
        self.addCleanup(door.close)
        door.call()
        door.expect(LAST_LINE)
        door.send("é".encode())
        self.assertEqual(door.finish().correo, b"CALL ACCENT 2400 1 AAA BBB\r\n")


@unittest.skipUnless(shutil.which("tmux") and shutil.which("telnet"), "needs tmux and telnet")
class TelnetInAUtf8Terminal(unittest.TestCase):
    def setUp(self):
        self.socket = "quorvel-utf8-%d" % os.getpid()
        env = door_environment(LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env = {k: v for k, v in env.items() if not k.startswith("TMUX")}

    def tearDown(self):
        subprocess.run(self.tmux("kill-server"), env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def tmux(self, *args):
        return ["tmux", "-u", "-L", self.socket, "-f", "/dev/null"] + list(args)

    def screen(self):
        shown = subprocess.run(self.tmux("capture-pane", "-p", "-t", "0"), env=self.env, stdout=subprocess.PIPE,
                               check=True)
        return shown.stdout.decode("utf-8")

    def wait_for_screen(self, text):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if text in self.screen():
                return
            time.sleep(0.05)
        self.fail("waited in vain for %r; the pane shows:\n%s" % (text, self.screen()))

    def test_box_characters_on_screen(self):
        door = Door(QUORVEL, binding="listen:127.0.0.1:0,utf8", console="discard", files=board_menu())
        self.addCleanup(door.close)
        port = door.listening_port()
        subprocess.run(self.tmux("new-session", "-d", "-x", "80", "-y", "25", "telnet 127.0.0.1 %d; sleep 3600" % port),
                       env=self.env, check=True)
        self.wait_for_screen(PC_LINE_SHOWN)
        self.assertIn("2  The sister board across town", self.screen())
        subprocess.run(self.tmux("send-keys", "-t", "0", "2"), env=self.env, check=True)
        self.assertEqual(door.finish().correo, b"CALL SISTER 2400 1 AAA BBB\r\n")


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
