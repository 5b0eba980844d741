#!/usr/bin/env python3
"""Runs the real quorvel binary against boards whose files are missing, unreadable,
directories, junk or huge, and whose hand-off file cannot be written, and checks that each
run ends, with status 0 and in bounded time, with the hand-off file and the local output
that the door's rules give."""

import errno
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from door_e2e import AFTER_CALL, CFG, EARLIER, WELCOME
from door_e2e import read_hand_off as hand_off_in
from door_launcher import Door, files_of_at_most

QUORVEL = None  # path of the binary, from the command line
RUN_TIMEOUT = 60  # seconds; every run here ends in well under one

MENU_LINES = [b"1  Mail", b"2  Sister board", b"3  Games", b"4  Back to the board", b"5  Hang up"]
MENU = b"".join(line + b"\r\n" for line in MENU_LINES)
SHOWN_MENU = WELCOME + MENU
ITEM = b"CALL MAILNET\r\n"
FIELDS = b" 2400 1 AAA BBB\r\n"
ENTRY = b"CALL MAILNET" + FIELDS
IS_ROOT = os.geteuid() == 0
LONG_ITEM = b"CALL " + b"X" * 8000 + b"\r\n"  # a hand-off line of two pages
PAGE = 4096  # what a tmpfs file takes room in

# Every byte value in turn, four times: its byte 26 ends the file for the item-reading rule
# after two items, the bytes 1 to 12 (NUL and the line feed dropped) and 14 to 25.
JUNK = bytes(range(256)) * 4
JUNK_ITEMS = [bytes([*range(1, 10), 11, 12]), bytes(range(14, 26))]
HUGE_LINE = b"X" * (1 << 20) + b"\r\n"  # one item longer than the longest text
MENU_ITEMS_LIMIT = 32767  # MenuCount is 16-bit: the next item overflows it


def directory_with(entry):
    """A directory holding one file, to stand in place of a board file."""
    return ("dir", entry)


# A named pipe that nothing ever writes: opening it must not hang the door.
FIFO = ("fifo",)


def link_outside(data):
    """A symbolic link to a file with these bytes outside the board directory."""
    return ("link", data)


def unreadable(data):
    return ("mode", data, 0o000)


def read_only(data):
    return ("mode", data, 0o444)


def place(board, name, content):
    path = os.path.join(board, name)
    if isinstance(content, tuple) and content[0] == "link":
        outside = os.path.join(os.path.dirname(board), "outside")
        os.makedirs(outside, exist_ok=True)
        target = os.path.join(outside, name)
        with open(target, "wb") as f:
            f.write(content[1])
        os.symlink(target, path)
    elif isinstance(content, bytes):
        with open(path, "wb") as f:
            f.write(content)
    elif content[0] == "dir":
        os.mkdir(path)
        with open(os.path.join(path, content[1]), "wb") as f:
            f.write(b"inside\r\n")
    elif content[0] == "fifo":
        os.mkfifo(path)
    elif content[0] == "mode":
        with open(path, "wb") as f:
            f.write(content[1])
        os.chmod(path, content[2])
    else:
        raise ValueError(content)


def board(**changes):
    files = {"QUORVEL.CFG": CFG, "BBS.MNU": MENU, "1.TXT": ITEM, "CORREO.BAT": EARLIER}
    for name, content in changes.items():
        name = name.replace("_", ".")
        if content is None:
            files.pop(name, None)
        else:
            files[name] = content
    return files


def run_in(directory, keys, wrap=None):
    """Runs the door in `directory` (its command line passed through `wrap` when given);
    gives (status, stdout)."""
    with Door(QUORVEL, keys=keys, directory=directory, wrap=wrap) as door:
        result = door.finish(RUN_TIMEOUT)
    return result.status, result.local


def fill(directory):
    """Writes a filler file into `directory` until its file system has no room left."""
    chunk = b"\0" * 4096
    with open(os.path.join(directory, "filler"), "wb", buffering=0) as f:
        while True:
            try:
                f.write(chunk)
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
                chunk = chunk[: len(chunk) // 2]
                if not chunk:
                    return


class DoorFaults(unittest.TestCase):
    def check(self, files, keys, stdout, correo, wrap=None):
        with tempfile.TemporaryDirectory() as top:
            directory = os.path.join(top, "board")
            os.mkdir(directory)
            for name, content in files.items():
                place(directory, name, content)
            status, out = run_in(directory, keys, wrap)
            self.assertEqual(status, 0)
            self.assertEqual(out, stdout)
            self.assertEqual(hand_off_in(directory), correo)
            # nothing is left beside the board's files and CORREO.BAT (a new file under another name)
            expected = set(files) - {"CORREO.BAT"} | ({"CORREO.BAT"} if correo is not None else set())
            self.assertEqual(sorted(os.listdir(directory)), sorted(expected))

    def check_table(self, cases, wrap=None):
        for name, files, keys, stdout, correo in cases:
            with self.subTest(name):
                self.check(files, keys, stdout, correo, wrap)

    # -- the hand-off file cannot be written -------------------------------------------

    def test_hand_off_file_that_cannot_be_written_is_left_alone(self):
        # A file without its write bit is read-only for the door, even to a superuser.
        self.check_table([
            ("read-only, an entry chosen", board(CORREO_BAT=read_only(EARLIER)), b"1", SHOWN_MENU, EARLIER),
            ("read-only, one of the last two", board(CORREO_BAT=read_only(EARLIER)), b"4", SHOWN_MENU,
             EARLIER),
            ("read-only, start-up failure", board(CORREO_BAT=read_only(EARLIER), QUORVEL_CFG=None), b"1", b"",
             EARLIER),
        ])

    def test_immutable_hand_off_file_is_left_alone(self):
        if shutil.which("chattr") is None:
            self.skipTest("no chattr on this machine")
        with tempfile.TemporaryDirectory() as directory:
            for name, content in board().items():
                place(directory, name, content)
            correo = os.path.join(directory, "CORREO.BAT")
            made = subprocess.run(["chattr", "+i", correo], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if made.returncode != 0:
                self.skipTest("this file system or user cannot mark a file immutable: "
                              + made.stderr.decode(errors="replace").strip())
            try:
                for keys in (b"1", b"4"):
                    with self.subTest(keys=keys):
                        status, out = run_in(directory, keys)
                        self.assertEqual(status, 0)
                        self.assertEqual(out, SHOWN_MENU)
                        self.assertEqual(hand_off_in(directory), EARLIER)
            finally:
                subprocess.run(["chattr", "-i", correo], check=True)

    def test_directory_in_place_of_the_hand_off_file_stays_as_it_is(self):
        with tempfile.TemporaryDirectory() as directory:
            for name, content in board(CORREO_BAT=directory_with("KEEP.TXT")).items():
                place(directory, name, content)
            for keys in (b"1", b"4"):
                with self.subTest(keys=keys):
                    status, out = run_in(directory, keys)
                    self.assertEqual(status, 0)
                    self.assertEqual(out, SHOWN_MENU)
                    self.assertEqual(os.listdir(os.path.join(directory, "CORREO.BAT")), ["KEEP.TXT"])

    def test_link_in_place_of_the_hand_off_file_is_not_followed(self):
        with tempfile.TemporaryDirectory() as outside:
            target = os.path.join(outside, "target")
            with open(target, "wb") as f:
                f.write(EARLIER)
            with tempfile.TemporaryDirectory() as directory:
                for name, content in board(CORREO_BAT=None).items():
                    place(directory, name, content)
                os.symlink(target, os.path.join(directory, "CORREO.BAT"))
                status, out = run_in(directory, b"1")
                self.assertEqual(status, 0)
                self.assertEqual(out, SHOWN_MENU)
                self.assertTrue(os.path.islink(os.path.join(directory, "CORREO.BAT")))
            with open(target, "rb") as f:
                self.assertEqual(f.read(), EARLIER)

    def test_disk_full_while_the_hand_off_file_is_written(self):
        if not IS_ROOT:
            self.skipTest("mounting a small file system needs root")
        mount_point = tempfile.mkdtemp()
        # Room for the board's files (one page each) and little more; the filler takes the rest.
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount_point],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if mounted.returncode != 0:
            os.rmdir(mount_point)
            self.skipTest("cannot mount a tmpfs here: " + mounted.stderr.decode(errors="replace").strip())
        try:
            # The line is written when the file is closed (or, longer than the channel's buffer,
            # as it fills), finds no room, and the run hangs up with no CORREO.BAT at all: not
            # the part of the line that found room, nor an earlier run's, which the door was
            # to empty. The last column is the room freed after the disk was filled.
            cases = [
                ("an entry chosen", board(CORREO_BAT=None), b"1", SHOWN_MENU, 0),
                ("an entry chosen, an earlier CORREO.BAT", board(), b"1", SHOWN_MENU, 0),
                ("one of the last two", board(CORREO_BAT=None), b"4", SHOWN_MENU, 0),
                # the start-up route's own dispatch fails: no second recovery, the run hangs up
                ("start-up failure", board(CORREO_BAT=None, QUORVEL_CFG=None), b"1", b"", 0),
                # room for one page of a line of two: the first page goes in, then the disk is full
                # in the middle of the line; the end of the program closes the file the line left
                # open, that last write fails too, and its failure ends in the fatal report
                ("a line with room for its start", board(CORREO_BAT=None, **{"1_TXT": LONG_ITEM}), b"1",
                 SHOWN_MENU + b"\r\nDisk full in line No line number in module QUORVEL  at address 1000:01F3\r\n",
                 PAGE),
            ]
            for name, files, keys, stdout, room in cases:
                with self.subTest(name):
                    for entry in os.listdir(mount_point):
                        os.remove(os.path.join(mount_point, entry))
                    for file_name, content in files.items():
                        place(mount_point, file_name, content)
                    fill(mount_point)
                    if room:
                        filler = os.path.join(mount_point, "filler")
                        os.truncate(filler, os.path.getsize(filler) - room)
                    status, out = run_in(mount_point, keys)
                    self.assertEqual(status, 0)
                    self.assertEqual(out, stdout)
                    self.assertIsNone(hand_off_in(mount_point))
                    self.assertEqual(sorted(os.listdir(mount_point)),
                                     sorted(set(files) - {"CORREO.BAT"} | {"filler"}))
        finally:
            subprocess.run(["umount", mount_point], check=True)
            os.rmdir(mount_point)

    def test_write_done_only_in_part_leaves_no_hand_off_file(self):
        # A file-size limit of ten bytes takes the first ten of the line ("CALL MAILN") and
        # refuses the rest. Nothing of the line is left, nor the earlier run's file.
        self.check_table([
            ("an entry chosen", board(CORREO_BAT=None), b"1", SHOWN_MENU, None),
            ("an entry chosen, an earlier CORREO.BAT", board(), b"1", SHOWN_MENU, None),
            ("one of the last two, an earlier CORREO.BAT", board(), b"4", SHOWN_MENU, None),
            # the locked rate overflows: the start-up route writes the after-call command
            ("start-up failure", board(QUORVEL_CFG=CFG.replace(b"38400\r\nN", b"1E10\r\nY")), b"1", b"", None),
        ], wrap=files_of_at_most(10))

    # -- the board's files are missing, unreadable, directories, junk or huge -----------

    def test_configuration_faults_take_the_start_up_route(self):
        # Whatever fails during start-up, the hand-off line is the after-call command as
        # far as it was read (nothing, unless all five values were) and the run hangs up.
        # A superuser reads a file without read bits all the same: the run is then an
        # ordinary one.
        self.check_table([
            ("missing", board(QUORVEL_CFG=None), b"1", b"", b"\r\n"),
            ("unreadable", board(QUORVEL_CFG=unreadable(CFG)), b"1",
             *((SHOWN_MENU, ENTRY) if IS_ROOT else (b"", b"\r\n"))),
            ("a directory", board(QUORVEL_CFG=directory_with("X")), b"1", b"", b"\r\n"),
            ("a named pipe", board(QUORVEL_CFG=FIFO), b"1", b"", b"\r\n"),
            ("a link to a file outside the board", board(QUORVEL_CFG=link_outside(CFG)), b"1", b"", b"\r\n"),
            ("binary junk with a Ctrl-Z after two values", board(QUORVEL_CFG=JUNK), b"1", b"", b"\r\n"),
            ("a 1 MiB line", board(QUORVEL_CFG=HUGE_LINE), b"1", b"", b"\r\n"),
            ("four values", board(QUORVEL_CFG=b"a\r\nb\r\nN\r\nd\r\n"), b"1", b"", b"\r\n"),
            # all five values read; the locked rate overflows 32 bits before the port is opened
            ("a locked rate beyond 32 bits", board(QUORVEL_CFG=CFG.replace(b"38400\r\nN", b"1E10\r\nY")), b"1",
             b"", AFTER_CALL),
        ])

    def test_menu_faults_hang_up_without_a_hand_off(self):
        forty_thousand = b"entry\r\n" * 40000
        # The item that would be the 32768th is shown, then counting it overflows MenuCount.
        overflowed = WELCOME + b"entry\r\n" * (MENU_ITEMS_LIMIT + 1)
        junk_shown = WELCOME + b"".join(item + b"\r\n" for item in JUNK_ITEMS)
        self.check_table([
            ("missing", board(BBS_MNU=None), b"1", WELCOME, EARLIER),
            ("unreadable", board(BBS_MNU=unreadable(MENU)), b"1",
             *((SHOWN_MENU, ENTRY) if IS_ROOT else (WELCOME, EARLIER))),
            ("a directory", board(BBS_MNU=directory_with("X")), b"1", WELCOME, EARLIER),
            ("a named pipe", board(BBS_MNU=FIFO), b"1", WELCOME, EARLIER),
            ("a link to a file outside the board", board(BBS_MNU=link_outside(MENU)), b"1", WELCOME, EARLIER),
            ("a 1 MiB line", board(BBS_MNU=HUGE_LINE), b"1", WELCOME, EARLIER),
            ("40000 lines", board(BBS_MNU=forty_thousand), b"1", overflowed, EARLIER),
            # two items: the key 1 is MenuCount - 1, one of the last two entries
            ("binary junk", board(BBS_MNU=JUNK), b"1", junk_shown, AFTER_CALL),
        ])

    def test_item_file_faults_hang_up_with_the_hand_off_file_unchanged(self):
        self.check_table([
            ("missing", board(**{"1_TXT": None}), b"1", SHOWN_MENU, EARLIER),
            ("unreadable", board(**{"1_TXT": unreadable(ITEM)}), b"1", SHOWN_MENU,
             ENTRY if IS_ROOT else EARLIER),
            ("a directory", board(**{"1_TXT": directory_with("X")}), b"1", SHOWN_MENU, EARLIER),
            ("a named pipe", board(**{"1_TXT": FIFO}), b"1", SHOWN_MENU, EARLIER),
            ("a link to a file outside the board", board(**{"1_TXT": link_outside(ITEM)}), b"1", SHOWN_MENU,
             EARLIER),
            ("empty", board(**{"1_TXT": b""}), b"1", SHOWN_MENU, EARLIER),
            ("a 1 MiB line", board(**{"1_TXT": HUGE_LINE}), b"1", SHOWN_MENU, EARLIER),
            # junk is no fault: its first item is the command
            ("binary junk", board(**{"1_TXT": JUNK}), b"1", SHOWN_MENU, JUNK_ITEMS[0] + FIELDS),
        ])


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
