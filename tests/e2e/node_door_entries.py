#!/usr/bin/env python3
"""The door entries of examples/README.md, each run as written there by a stand-in of its
kind of board, with the real runner, the real door and a telnet caller: the board's
placeholders filled in the arguments only, an environment of the board's own that replaces
the rest, a drop file beside the node (DOOR32.SYS local, connect-back or with the socket's
handle, a 52-line DOOR.SYS with COM1:, DORINFO1.DEF), SIGHUP to the pseudo-terminal's child
when the caller hangs up, and the runner's exit status checked for each outcome. On a
pseudo-terminal the runner's standard error is the caller's screen: what the runner says
goes to its log, and the caller gets at most the one line for a missing target."""

import os
import re
import sys
import time
import unittest

from door_e2e import CARRIER_NOTICE_LIMIT, SAMPLE_BOARD
import drop_files
from drop_files import PASSWORD, write_drop_file
from node_board import GOODBYE, GREETINGS, BoardStandIn, copy_sample_handoff, make_handoff

DOOR = None
README = os.path.join(os.path.dirname(SAMPLE_BOARD), "README.md")
LAST_MENU_LINE = b"Log off and hang up"
UNAVAILABLE = b"That system is not available now.\r\n"
# The environment such a board gives a door, replacing the test's own.
BOARDS_ENVIRONMENT = {"PATH": "/usr/bin:/bin", "TERM": "ansi", "LANG": "C"}
# Runner statuses (quorvel-node(1)).
TARGET_ENDED, NO_TARGET, LOGGED_OFF, CARRIER_LOST, NO_ITEM = 0, 8, 10, 11, 13


def readme_entries():
    """Each "### " section of the README: the runner's arguments of every entry in it (the
    "arguments" line of a menu entry, or the words after quorvel-node)."""
    entries, section = {}, None
    with open(README) as readme:
        for line in readme:
            if line.startswith("### "):
                section = line[4:].strip()
                continue
            words = line.split()
            if section is None or not line.startswith("    ") or not words:
                continue
            if words[0] == "arguments":
                entries.setdefault(section, []).append(words[1:])
            elif words[0] == "quorvel-node":
                entries.setdefault(section, []).append(words[1:])
    return entries


def door32(comm_type):
    """A DOOR32.SYS writer for calls of `comm_type` (0 local, 2 telnet); the handle is the
    socket handed over, or -1 from a board that hands none over."""
    def write(directory, node, handle):
        return write_drop_file(os.path.join(directory, "DOOR32.SYS"), drop_files.door32(
            comm_type, -1 if handle is None else handle, rate="0" if comm_type == 0 else "38400", node=node,
            alias="Johnny B"))
    return write


def door_sys(directory, node, handle):
    return write_drop_file(os.path.join(directory, "DOOR.SYS"),
                           drop_files.door_sys(node=node, rate="38400", alias="JaneD"))


def dorinfo(directory, node, handle):
    return write_drop_file(os.path.join(directory, "DORINFO1.DEF"), drop_files.dorinfo())


# (README section, which of its entries, board mode, drop file, the hand-off line's fields
# after CALL SISTER for node 1)
ENTRIES = [
    ("A board that runs doors on a pseudo-terminal", 0, "pty", door32(0), b"38400 1 1 JOHNNY_B"),
    ("A board that runs doors on a pseudo-terminal", 1, "connect", door32(2), b"38400 1 1 JOHNNY_B"),
    ("A board that hands the caller's socket over", 0, "socket", door32(2), b"38400 1 1 JOHNNY_B"),
    ("A board of the DOS tradition", 0, "pty", door_sys, b"38400 1 1 JANED"),
    ("A board of the DOS tradition", 1, "pty", dorinfo, b"38400 1 1 ALICE"),
]


class DoorEntries(unittest.TestCase):
    def board(self, section, index, mode, drop_file, handoff=None):
        board = BoardStandIn(DOOR, mode, handoff=handoff, environment=BOARDS_ENVIRONMENT, drop_file=drop_file)
        self.addCleanup(board.close)
        # The entry's paths made this test's own.
        board.entry = [{"/srv/bbs/handoff": board.handoff, "/srv/bbs/board": board.board}.get(word, word)
                       for word in readme_entries()[section][index]]
        return board

    def at_menu(self, board):
        call = board.call("1")
        got = call.caller.read_until(LAST_MENU_LINE)
        self.assertIn(LAST_MENU_LINE, got, "no menu; the log: %r" % board.log())
        return call

    def ended(self, call):
        self.assertTrue(call.caller.wait_for_end(), "the board never hung up")
        status = call.finish()
        self.assertEqual(call.leftovers(), [], "a process of the run is left")
        return status

    def test_the_readme_has_each_entry(self):
        entries = readme_entries()
        for section, index, _, _, _ in ENTRIES:
            self.assertGreater(len(entries.get(section, [])), index, section)

    def test_each_outcome_under_each_entry(self):
        for section, index, mode, drop_file, fields in ENTRIES:
            with self.subTest(entry=section, index=index, outcome="a target"):
                board = self.board(section, index, mode, drop_file)
                call = self.at_menu(board)
                call.caller.send(b"2")
                self.assertIn(GREETINGS["2"], call.caller.read_until(GREETINGS["2"]))
                self.assertEqual(self.ended(call), TARGET_ENDED, board.log())
                self.assertEqual(board.hand_off("1"), b"CALL SISTER " + fields + b"\r\n")
                self.assertNotIn(b"quorvel-node", call.caller.received)
            with self.subTest(entry=section, index=index, outcome="log off"):
                call = self.at_menu(board)
                call.caller.send(b"5")
                self.assertEqual(self.ended(call), LOGGED_OFF, board.log())
            with self.subTest(entry=section, index=index, outcome="a key with no item"):
                call = self.at_menu(board)
                call.caller.send(b"0")
                self.assertEqual(self.ended(call), NO_ITEM, board.log())
                self.assertIn(b"the caller's key has no item", board.log())
            with self.subTest(entry=section, index=index, outcome="the caller hangs up"):
                call = self.at_menu(board)
                left = time.monotonic()
                call.caller.hang_up()
                call.thread.join(CARRIER_NOTICE_LIMIT + 5)
                self.assertEqual(call.finish(), CARRIER_LOST, board.log())
                self.assertLess(call.ended_at - left, CARRIER_NOTICE_LIMIT)
                self.assertEqual(call.leftovers(), [])
            self.assertNotIn(PASSWORD.encode(), board.log())

    def test_a_missing_target_gets_the_caller_one_line(self):
        # A copy of the sample hand-off directory without its MAILNET: the caller gets the
        # one line, the sysop's paths stay in the log.
        for section, index, mode, drop_file, _ in ENTRIES:
            with self.subTest(entry=section, index=index):
                handoff = copy_sample_handoff()
                os.remove(os.path.join(handoff, "mailnet"))
                board = self.board(section, index, mode, drop_file, handoff=handoff)
                call = self.at_menu(board)
                call.caller.send(b"1")
                self.assertEqual(self.ended(call), NO_TARGET, board.log())
                # (A pseudo-terminal makes LF a CR LF: the line goes out as CR CR LF there.)
                after_menu = call.caller.received.split(LAST_MENU_LINE, 1)[1].replace(b"\r\r\n", b"\r\n")
                self.assertEqual(re.sub(rb"^[\r\n ]*1?[\r\n ]*", b"", after_menu), UNAVAILABLE)
                self.assertIn(b'no hand-off target "MAILNET" in ' + board.handoff.encode(), board.log())
                self.assertNotIn(GOODBYE, call.caller.received)
                if mode == "pty":
                    self.assertEqual(call.stderr, b"")

    def test_no_secret_of_the_drop_file_is_kept(self):
        # DOOR.SYS holds the caller's password on line 14: nothing of the run keeps it.
        board = self.board("A board of the DOS tradition", 0, "pty", door_sys, handoff=make_handoff())
        call = self.at_menu(board)
        call.caller.send(b"1")
        self.assertIn(GREETINGS["1"], call.caller.read_until(GREETINGS["1"]))
        self.ended(call)
        self.assertNotIn(PASSWORD.encode(), call.caller.received)
        for root, _, files in os.walk(board.board):
            for name in files:
                with open(os.path.join(root, name), "rb") as f:
                    self.assertNotIn(PASSWORD.encode(), f.read(), name)


if __name__ == "__main__":
    DOOR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
