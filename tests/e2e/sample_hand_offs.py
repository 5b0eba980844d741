#!/usr/bin/env python3
"""The sample board and its hand-off directory as a caller meets them through a board
stand-in and the real node runner, in both launch modes (the runner on a pseudo-terminal,
and connecting back to the board): key 2 runs the sample's sister entry, quorvel-gate,
whose other board is a second door on a listen: binding; the caller sees that door's welcome
and menu, chooses there, and that door writes its own CORREO.BAT. Keys 1 and 3 say in one
line what they would start, the after-call command says nothing, and every run ends whole."""

import os
import shutil
import sys
import tempfile
import unittest

from door_e2e import AFTER_CALL, WELCOME
from door_launcher import Door
from node_board import BoardStandIn, sample_handoff

DOOR = None  # path of the door binary, from the command line
LAST_MENU_LINE = b"Log off and hang up"
# The second door's own menu, so the caller can tell the two boards apart.
SISTER_MENU = b"1  The sister board's mail\r\n2  Back across town\r\n3  Log off\r\n"
# (A pseudo-terminal's output processing may turn their line ends into CR CR LF.)
SAMPLE_LINES = {
    b"1": b"Here the board would start its echomail network exchange.",
    b"3": b"Here the board would start its file areas and door games.",
}


LOGGED_OFF = 10  # the runner's status for a caller who logged off (quorvel-node(1))


class SampleHandOffs:
    MODE = None

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="quorvel-sample-")
        self.addCleanup(shutil.rmtree, self.work, True)
        # The targets find quorvel-gate on the path, beside the door, as when installed.
        self.settings = {"PATH": os.path.dirname(DOOR) + os.pathsep + os.environ.get("PATH", "")}

    def board_calling(self, sister_address):
        board = BoardStandIn(DOOR, self.MODE, handoff=sample_handoff(self.work, sister_address))
        self.addCleanup(board.close)
        call = board.call(settings=self.settings)
        self.assertIn(LAST_MENU_LINE, call.caller.read_until(LAST_MENU_LINE), call.stderr)
        return board, call

    def ended_whole(self, call):
        self.assertTrue(call.caller.wait_for_end(), "the board never hung up")
        status = call.finish()
        self.assertEqual(call.leftovers(), [], "a process of the run is left")
        return status

    def test_key_2_lands_on_the_sister_boards_menu(self):
        sister = Door(DOOR, binding="listen:127.0.0.1:0", console="discard", files={"BBS.MNU": SISTER_MENU})
        self.addCleanup(sister.close)
        board, call = self.board_calling("127.0.0.1:%d" % sister.listening_port())
        call.caller.send(b"2")
        got = call.caller.read_until(b"3  Log off\r\n")
        after_key = got[got.index(LAST_MENU_LINE):]
        self.assertIn(b"Calling the sister board across town...\r\n" + WELCOME + SISTER_MENU, after_key)
        self.assertEqual(board.hand_off("1"), b"CALL SISTER 2400 1 AAA BBB\r\n")
        call.caller.send(b"1")
        self.assertEqual(sister.finish().correo, b"CALL MAILNET 2400 1 AAA BBB\r\n")
        self.assertEqual(self.ended_whole(call), 0, call.stderr)

    def test_a_sister_board_that_is_not_there(self):
        board, call = self.board_calling("127.0.0.1:1")
        call.caller.send(b"2")
        busy = b"The sister board does not answer. Please call again later.\r\n"
        self.assertIn(busy, call.caller.read_until(busy))
        self.assertEqual(self.ended_whole(call), 1, call.stderr)  # the target ended with 5
        # The gateway's reason is the sysop's: in the runner's log, not on the caller's screen.
        self.assertRegex(board.log(), rb"node 1: target\[\d+\]: quorvel-gate: [^\n]*127\.0\.0\.1:1")
        self.assertNotIn(b"quorvel-gate", call.caller.received)

    def test_the_other_entries(self):
        for key, line in SAMPLE_LINES.items():
            with self.subTest(key=key):
                board, call = self.board_calling("127.0.0.1:1")
                call.caller.send(key)
                self.assertIn(line, call.caller.read_until(line))
                self.assertEqual(self.ended_whole(call), 0, call.stderr)
        with self.subTest(key=b"5"):
            board, call = self.board_calling("127.0.0.1:1")
            call.caller.send(b"5")
            self.assertEqual(self.ended_whole(call), LOGGED_OFF, call.stderr)
            self.assertEqual(board.hand_off("1"), AFTER_CALL)
            # The door hung up: nothing more is said after its last menu line.
            self.assertTrue(call.caller.received.endswith(LAST_MENU_LINE + b"\r\n"), call.caller.received[-80:])


class OnAPseudoTerminal(SampleHandOffs, unittest.TestCase):
    MODE = "pty"


class ConnectingBack(SampleHandOffs, unittest.TestCase):
    MODE = "connect"


if __name__ == "__main__":
    DOOR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
