#!/usr/bin/env python3
"""Every byte 0 to 255 as the key typed on the local keyboard (redirected standard input)
of the real quorvel binary: each run ends as the menu and dispatch rules give for that
key, and no key ever makes the door read a file outside its board directory, although
the directory above holds a file for every name a key can form."""

import os
import sys
import tempfile
import unittest

from door_e2e import AFTER_CALL, CFG, EARLIER, WELCOME
from door_launcher import Door

QUORVEL = None  # path of the binary, from the command line
RUN_TIMEOUT = 60  # seconds

MENU = b"1 Mail\r\n2 Sister board\r\n3 Games\r\n4 Back to the board\r\n5 Hang up\r\n"
MENU_LINES = 5
SHOWN_MENU = WELCOME + MENU
INVALID = b"Invalid number.  Select between 1 and  5\r\n"
SAMPLE_ITEMS = {ord("1"): b"CALL MAILNET", ord("2"): b"CALL SISTER", ord("3"): b"CALL GAMES"}
FIELDS = b" 2400 1 AAA BBB\r\n"
OUTSIDE = b"CALL OUTSIDE"
ROOT_DOT = b"CALL ROOTDOT"
FOLLOW_UP = b"4"  # after a turned-away digit: one of the last two entries

FORBIDDEN = set(b'"+,:;<=>[]|') | set(b"*?")  # refused in names besides control bytes


def upper(byte):
    return byte - 32 if ord("a") <= byte <= ord("z") else byte


def item_name(key):
    """The host name of the item file the key leads to, or None when the name rules
    refuse "<key>.TXT" (control bytes, forbidden and pattern bytes, and "." which makes a
    second point). "/" and "\\" start the name at the drive's root, the board directory."""
    if key < 32 or key in FORBIDDEN or key == ord("."):
        return None
    if key in (ord("/"), ord("\\")):
        return b".TXT"
    return bytes([upper(key)]) + b".TXT"


def has_item_file(key):
    """The board holds item files for the keys whose upper-cased value is even."""
    return upper(key) % 2 == 0


def item_command(key):
    return b"CALL K%02X" % upper(key)


def expected(key):
    """(CORREO.BAT afterwards, standard output) for the key."""
    if ord("1") <= key <= ord("9"):
        value = key - ord("0")
        if value > MENU_LINES:
            return AFTER_CALL, SHOWN_MENU + INVALID + SHOWN_MENU
        if value >= MENU_LINES - 1:
            return AFTER_CALL, SHOWN_MENU
        return SAMPLE_ITEMS[key] + FIELDS, SHOWN_MENU
    name = item_name(key)
    if name is None:
        return EARLIER, SHOWN_MENU
    if name == b".TXT":
        return ROOT_DOT + FIELDS, SHOWN_MENU
    if not has_item_file(key):
        return EARLIER, SHOWN_MENU
    return item_command(key) + FIELDS, SHOWN_MENU


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class DoorKeys(unittest.TestCase):
    def test_every_byte_as_the_local_key(self):
        with tempfile.TemporaryDirectory() as above:
            above = os.fsencode(above)
            board = os.path.join(above, b"board")
            os.mkdir(board)
            names = {item_name(key) for key in range(256)} - {None}
            for name in names:
                write(os.path.join(above, name), OUTSIDE + b"\r\n")
            write(os.path.join(board, b"QUORVEL.CFG"), CFG)
            write(os.path.join(board, b"BBS.MNU"), MENU)
            for key, command in SAMPLE_ITEMS.items():
                write(os.path.join(board, bytes([key]) + b".TXT"), command + b"\r\n")
            write(os.path.join(board, b".TXT"), ROOT_DOT + b"\r\n")
            for key in range(256):
                name = item_name(key)
                if name is None or name == b".TXT" or ord("1") <= key <= ord("9") or not has_item_file(key):
                    continue
                write(os.path.join(board, name), item_command(key) + b"\r\n")

            hand_off = os.path.join(board, b"CORREO.BAT")
            for key in range(256):
                with self.subTest(key=key):
                    write(hand_off, EARLIER)
                    with Door(QUORVEL, keys=bytes([key]) + FOLLOW_UP,
                              directory=os.fsdecode(board)) as door:
                        done = door.finish(RUN_TIMEOUT)
                    with open(hand_off, "rb") as f:
                        written = f.read()
                    correo, stdout = expected(key)
                    self.assertEqual(done.status, 0)
                    self.assertEqual(written, correo)
                    self.assertEqual(done.local, stdout)
                    self.assertNotIn(OUTSIDE, written)


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
