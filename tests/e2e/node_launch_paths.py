#!/usr/bin/env python3
"""The two ways a Linux board starts a door, reproduced with the real node runner, the
real door and a telnet caller in front of a board stand-in: the runner on a
pseudo-terminal (the board relays the master and sends SIGHUP when the caller hangs up),
and the connect-back (the board listens, the node connects to it). Each mode goes through
the same cases: every key of the sample menu, a caller who hangs up at the menu, two
nodes at once, a stale hand-off file, lines that cannot be mapped and words full of shell
metacharacters."""

import os
import shutil
import sys
import unittest

from door_e2e import AFTER_CALL, CARRIER_NOTICE_LIMIT, WAIT
from node_board import GREETINGS, BoardStandIn, make_node_directory
from expect_caller import telnet_caller

DOOR = None  # path of the door binary, from the command line
LAST_MENU_LINE = b"Log off and hang up"
INVALID = b"Invalid number"
# Runner statuses (quorvel-node(1)).
TARGET_ENDED, UNMAPPABLE, NO_TARGET, LOGGED_OFF, CARRIER_LOST, NO_ITEM = 0, 7, 8, 10, 11, 13


class LaunchPath:
    """The cases, run in the mode of the subclass."""

    MODE = None

    def setUp(self):
        self.board = BoardStandIn(DOOR, self.MODE)

    def tearDown(self):
        self.board.close()

    def at_menu(self, node="1"):
        call = self.board.call(node)
        got = call.caller.read_until(LAST_MENU_LINE)
        self.assertIn(LAST_MENU_LINE, got, "no menu; the runner said %r" % call.stderr)
        return call

    def finished(self, call):
        """The caller hung up on, and the runner's status."""
        self.assertTrue(call.caller.wait_for_end(), "the board never hung up")
        status = call.finish()
        self.assertEqual(call.leftovers(), [], "a process of the run is left")
        return status

    def test_each_key_of_the_menu(self):
        for key in "123":
            with self.subTest(key=key):
                call = self.at_menu()
                call.caller.send(key.encode())
                got = call.caller.read_until(GREETINGS[key])
                self.assertIn(GREETINGS[key], got)
                self.assertEqual(self.finished(call), TARGET_ENDED, call.stderr)
                for other, greeting in GREETINGS.items():
                    if other != key:
                        self.assertNotIn(greeting, call.caller.received)
        for key in "45":
            with self.subTest(key=key):
                call = self.at_menu()
                call.caller.send(key.encode())
                self.assertEqual(self.finished(call), LOGGED_OFF, call.stderr)
                self.assertEqual(self.board.hand_off("1"), AFTER_CALL)
                for greeting in GREETINGS.values():
                    self.assertNotIn(greeting, call.caller.received)
        with self.subTest(key="6 then 2"):
            call = self.at_menu()
            call.caller.send(b"6")
            self.assertIn(INVALID, call.caller.read_until(INVALID))
            call.caller.send(b"2")
            self.assertIn(GREETINGS["2"], call.caller.read_until(GREETINGS["2"]))
            self.assertEqual(self.finished(call), TARGET_ENDED)

    def test_the_hand_off_line_carries_the_fields(self):
        call = self.at_menu()
        call.caller.send(b"1")
        self.assertIn(b"Welcome to the mail network (2400 1 AAA BBB)",
                      call.caller.read_until(b"BBB)"))
        self.finished(call)

    def test_caller_hangs_up_at_the_menu(self):
        call = self.at_menu()
        call.caller.hang_up()
        call.thread.join(WAIT)
        self.assertEqual(call.finish(), CARRIER_LOST, call.stderr)
        self.assertLess(call.ended_at - call.caller_left_at, CARRIER_NOTICE_LIMIT)
        self.assertEqual(call.leftovers(), [])
        self.assertEqual(self.board.hand_off("1"), AFTER_CALL)

    def test_two_nodes_at_once(self):
        first, second = self.at_menu("1"), self.at_menu("2")
        first.caller.send(b"1")
        second.caller.send(b"2")
        self.assertIn(GREETINGS["1"], first.caller.read_until(GREETINGS["1"]))
        self.assertIn(GREETINGS["2"], second.caller.read_until(GREETINGS["2"]))
        self.assertEqual(self.finished(first), TARGET_ENDED)
        self.assertEqual(self.finished(second), TARGET_ENDED)
        self.assertNotIn(GREETINGS["2"], first.caller.received)
        self.assertNotIn(GREETINGS["1"], second.caller.received)
        self.assertEqual(self.board.hand_off("1"), b"CALL MAILNET 2400 1 AAA BBB\r\n")
        self.assertEqual(self.board.hand_off("2"), b"CALL SISTER 2400 1 AAA BBB\r\n")

    def test_a_stale_hand_off_is_never_acted_on(self):
        node = self.board.node_directory("1")
        make_node_directory(node)
        with open(os.path.join(node, "correo.bat"), "wb") as stale:
            stale.write(b"CALL SISTER 2400 1 AAA BBB\r\n")
        # Key 0 reads 0.TXT, which the board lacks: the door writes nothing and hangs up.
        call = self.at_menu()
        call.caller.send(b"0")
        self.assertEqual(self.finished(call), NO_ITEM)
        self.assertNotIn(GREETINGS["2"], call.caller.received)
        self.assertEqual(os.listdir(node).count("correo.bat"), 0)

    def test_lines_that_cannot_be_mapped(self):
        cases = [
            # (first line of 3.TXT, after-call command, key, status, logged)
            (b"CALL NOWHERE", None, b"3", NO_TARGET, b'no hand-off target "NOWHERE"'),
            (b"GAMES", None, b"3", UNMAPPABLE, b"does not begin with CALL"),
            (b"CALL ../SISTER", None, b"3", UNMAPPABLE, b'"../SISTER" is refused'),
            (b"CALL SISTER.SH", None, b"3", UNMAPPABLE, b'"SISTER.SH" is refused'),
            (b"CALL GAMES", b"", b"5", UNMAPPABLE, b"the hand-off line is empty"),
            (b"CALL GAMES", b"CALL NOGOODBYE", b"5", NO_TARGET, b'"NOGOODBYE"'),
        ]
        for item, after_call, key, status, logged in cases:
            with self.subTest(item=item, after_call=after_call):
                with open(os.path.join(self.board.board, "3.TXT"), "wb") as f:
                    f.write(item + b"\r\n")
                if after_call is not None:
                    with open(os.path.join(self.board.board, "QUORVEL.CFG"), "wb") as f:
                        f.write(b"Sample\r\n38400\r\nN\r\nnot used\r\n" + after_call + b"\r\n")
                call = self.at_menu()
                call.caller.send(key)
                self.assertEqual(self.finished(call), status, call.stderr)
                # On a pseudo-terminal standard error is the caller's screen: the reason goes
                # to the log alone there, and elsewhere to standard error too.
                self.assertEqual(logged in call.stderr, self.MODE != "pty", call.stderr)
                self.assertNotIn(b"quorvel-node", call.caller.received)
                for greeting in GREETINGS.values():
                    self.assertNotIn(greeting, call.caller.received)
                self.assertIn(logged, self.board.log())

    def test_shell_metacharacters_are_plain_words(self):
        words = b";touch$IFS../pwned `touch pwned` $(touch pwned) |&>out 'q' *"
        with open(os.path.join(self.board.board, "3.TXT"), "wb") as f:
            f.write(b"call EchoArgs " + words + b"\r\n")
        call = self.at_menu()
        call.caller.send(b"3")
        expected = b"".join(b"[" + w + b"]\r\n" for w in words.split() + b"2400 1 AAA BBB".split())
        got = call.caller.read_until(b"[BBB]")
        self.assertIn(expected, got.replace(b"\r\r\n", b"\r\n"))
        self.assertEqual(self.finished(call), TARGET_ENDED)
        for root, _, files in os.walk(os.path.dirname(self.board.board)):
            if root.startswith(self.board.board):
                self.assertNotIn("pwned", files)
                self.assertNotIn("out", files)

    @unittest.skipUnless(shutil.which("expect") and shutil.which("telnet"), "needs expect and telnet")
    def test_a_real_telnet_client(self):
        served = self.board.serve_next()
        caller = telnet_caller(self.board.port, """
            send "2"
            expect {
              "Welcome to the sister board" {}
              timeout { exit 3 }
            }
            expect {
              "Connection closed by foreign host" { exit 0 }
              eof { exit 0 }
              timeout { exit 4 }
            }
        """)
        transcript, _ = caller.communicate(timeout=WAIT * 3)
        self.assertEqual(caller.returncode, 0, transcript.decode(errors="replace"))
        self.assertEqual(served.finish(), TARGET_ENDED)


class OnAPseudoTerminal(LaunchPath, unittest.TestCase):
    MODE = "pty"


class ConnectingBack(LaunchPath, unittest.TestCase):
    MODE = "connect"


if __name__ == "__main__":
    DOOR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
