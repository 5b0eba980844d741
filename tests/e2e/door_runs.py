#!/usr/bin/env python3
"""Runs the real quorvel binary in temporary board directories with redirected standard
input and output, and checks the exact bytes of CORREO.BAT and of standard output, and the
exit status, for the ways a run can go."""

import os
import sys
import unittest

from door_e2e import CFG, EARLIER, WELCOME
from door_launcher import Door

QUORVEL = None  # path of the binary, from the command line

MENU_LINES = [b"1  Mail", b"2  Sister board", b"3  Games", b"4  Back to the board", b"5  Hang up"]
MENU = b"".join(line + b"\r\n" for line in MENU_LINES)
SHOWN_MENU = WELCOME + MENU
ITEMS = {"1.TXT": b"CALL MAILNET\r\n", "2.TXT": b"CALL SISTER, ignored\r\n", "3.TXT": b"CALL GAMES\r\n"}


def run_door(files, args, keys, line="local", timeout=30):
    """Runs the door in a new board directory holding `files`; gives (status, stdout,
    CORREO.BAT bytes or None)."""
    with Door(QUORVEL, binding=line, keys=keys, files=files, base=None, args=args) as door:
        result = door.finish(timeout)
    return result.status, result.local, result.correo


def board(**changes):
    files = {"QUORVEL.CFG": CFG, "BBS.MNU": MENU, **ITEMS}
    for name, data in changes.items():
        name = name.replace("_", ".")
        if data is None:
            files.pop(name, None)
        else:
            files[name] = data
    return files


class DoorRuns(unittest.TestCase):
    ARGS = ["2400", "1", "aaa", "BBB  "]

    def check(self, files, keys, stdout, correo, args=None):
        status, out, written = run_door(files, args or self.ARGS, keys)
        self.assertEqual(status, 0)
        self.assertEqual(out, stdout)
        self.assertEqual(written, correo)

    def test_valid_entry_keeps_the_line(self):
        self.check(board(), b"1", SHOWN_MENU, b"CALL MAILNET 2400 1 AAA BBB  \r\n")

    def test_item_command_ends_at_its_comma(self):
        self.check(board(), b"2", SHOWN_MENU, b"CALL SISTER 2400 1 AAA BBB  \r\n")

    def test_last_two_entries_write_the_after_call_command(self):
        for key in (b"4", b"5"):
            with self.subTest(key=key):
                self.check(board(CORREO_BAT=EARLIER), key, SHOWN_MENU, b"CALL GOODBYE\r\n")

    def test_invalid_digit_then_valid_one(self):
        invalid = b"Invalid number.  Select between 1 and  5\r\n"
        self.check(board(), b"73", SHOWN_MENU + invalid + SHOWN_MENU,
                   b"CALL GAMES 2400 1 AAA BBB  \r\n")

    def test_missing_configuration_writes_an_empty_line(self):
        self.check(board(QUORVEL_CFG=None), b"1", b"", b"\r\n")

    def test_four_line_configuration_writes_an_empty_line(self):
        four = b"Sample board\r\n38400\r\nN\r\nnot used\r\n"
        self.check(board(QUORVEL_CFG=four), b"1", b"", b"\r\n")

    def test_missing_menu_leaves_the_hand_off_file_alone(self):
        self.check(board(BBS_MNU=None, CORREO_BAT=EARLIER), b"1", WELCOME, EARLIER)

    def test_missing_item_file_leaves_the_hand_off_file_alone(self):
        self.check(board(CORREO_BAT=EARLIER), b"0", SHOWN_MENU, EARLIER)

    def test_lower_case_key_reads_the_upper_case_item_file(self):
        self.check(board(A_TXT=b"CALL ALPHA\r\n"), b"a", SHOWN_MENU, b"CALL ALPHA 2400 1 AAA BBB  \r\n")

    def test_command_line_with_two_blanks_gives_the_fatal_report(self):
        status, out, written = run_door(board(), ["2400", "1", "AAA"], b"1")
        self.assertEqual(status, 0)
        self.assertIsNone(written)
        # The address pinned for the call that cuts the missing third field.
        self.assertEqual(out, b"\r\nIllegal function call in line No line number in module QUORVEL  at address "
                              b"1000:0089\r\n")

    def test_port_without_uart_shows_the_invalid_port_lines(self):
        lines = (b"The com port specified is invalid.  Be sure that\r\n"
                 b"you specified the correct com port in QUORVEL.CFG\r\n \r\n")
        # The first key answers the key wait; the second is the choice.
        status, out, written = run_door(board(), self.ARGS, b"x1", line=None)
        self.assertEqual(status, 0)
        self.assertEqual(out, lines + SHOWN_MENU)
        self.assertEqual(written, b"CALL MAILNET 2400 1 AAA BBB  \r\n")


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
