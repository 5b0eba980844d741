#!/usr/bin/env python3
"""Runs the real quorvel binary with COM1 bound to a raw socket and checks that text the
door sends just before it hangs up reaches the caller: with BBS.MNU missing, the menu
route hangs up right after the four welcome lines, with no wait in between, and the caller
must still receive all four before the connection ends. Both socket bindings: a listen:
caller and a connection handed over by the board."""

import os
import sys
import unittest

from door_e2e import EARLIER, WELCOME
from door_launcher import Door

QUORVEL = None  # path of the binary, from the command line
# No menu, and the hand-off file an earlier run left.
BOARD_CHANGES = {"BBS.MNU": None, "CORREO.BAT": EARLIER}


class MissingMenu(unittest.TestCase):
    def check_run(self, door):
        got, ended = door.read_to_end()
        result = door.finish()
        self.assertEqual((got, ended), (WELCOME, True))
        self.assertEqual(result.status, 0)
        self.assertEqual(result.local, WELCOME)  # the local copies
        # The menu route hangs up and leaves the hand-off file as it was.
        self.assertEqual(result.correo, EARLIER)

    def test_listening_caller_gets_the_welcome(self):
        with Door(QUORVEL, binding="listen:127.0.0.1:0,raw", files=BOARD_CHANGES) as door:
            door.call()
            self.check_run(door)

    def test_handed_over_caller_gets_the_welcome(self):
        # The board keeps its copy of the connection: only the door's hang-up ends it.
        with Door(QUORVEL, binding="fd,raw", files=BOARD_CHANGES, keep_boards_end=True) as door:
            self.check_run(door)


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
