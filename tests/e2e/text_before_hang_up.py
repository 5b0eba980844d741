#!/usr/bin/env python3
"""Runs the real quorvel binary with COM1 bound to a raw socket and checks that text the
door sends just before it hangs up reaches the caller: with BBS.MNU missing, the menu
route hangs up right after the four welcome lines, with no wait in between, and the caller
must still receive all four before the connection ends. Both socket bindings: a listen:
caller and a connection handed over by the board."""

import os
import shutil
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from door_e2e import (ARGS, EARLIER, WAIT, WELCOME, call_listening_door, copy_sample_board,
                      door_environment, read_file, wait_for_end)

QUORVEL = None  # path of the binary, from the command line


class MissingMenu(unittest.TestCase):
    def setUp(self):
        self.board = copy_sample_board("quorvel-hang-up-")
        os.remove(os.path.join(self.board, "BBS.MNU"))
        with open(os.path.join(self.board, "CORREO.BAT"), "wb") as f:
            f.write(EARLIER)

    def tearDown(self):
        shutil.rmtree(self.board, ignore_errors=True)

    def start(self, binding, pass_fds=()):
        return subprocess.Popen([QUORVEL] + ARGS, cwd=self.board,
                                env=door_environment(QUORVEL_COM1=binding),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, pass_fds=pass_fds)

    def check_run(self, door, caller):
        got, ended = wait_for_end(caller)
        out, _ = door.communicate(timeout=WAIT)
        self.assertEqual((got, ended), (WELCOME, True))
        self.assertEqual(door.returncode, 0)
        self.assertEqual(out, WELCOME)  # the local copies
        # The menu route hangs up and leaves the hand-off file as it was.
        self.assertEqual(read_file(os.path.join(self.board, "CORREO.BAT")), EARLIER)

    def test_listening_caller_gets_the_welcome(self):
        door = self.start("listen:127.0.0.1:0,raw")
        with call_listening_door(door) as caller:
            self.check_run(door, caller)

    def test_handed_over_caller_gets_the_welcome(self):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            caller = socket.create_connection(listener.getsockname(), timeout=WAIT)
            boards, _ = listener.accept()
        with caller, boards:
            door = self.start("fd:%d,raw" % boards.fileno(), pass_fds=(boards.fileno(),))
            self.check_run(door, caller)


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
