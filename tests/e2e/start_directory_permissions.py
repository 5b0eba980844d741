#!/usr/bin/env python3
"""Runs the real quorvel binary as an unprivileged user (setpriv, as nobody) in a board
directory it may search but not list (mode 0711, the files reached by their exact names),
and in one it may not even search (mode 0000). The first runs the door to its end and
writes CORREO.BAT; the second cannot start: one line on standard error, the start-up
failure report, status 0, and the terminal state untouched."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from door_e2e import CFG, EARLIER, read_file
from door_launcher import Door, files_of_at_most, new_board
from other_user import as_user, can_switch_user, give_to_user

QUORVEL = None  # path of the binary, from the command line
STARTUP_FAILURE = b"Error during run-time initialization"


@unittest.skipUnless(can_switch_user(), "needs root, setpriv and the user nobody")
class StartDirectory(unittest.TestCase):
    def setUp(self):
        # A parent every user may search, so only the board's own mode decides.
        self.parent = tempfile.mkdtemp(prefix="quorvel-perm-")
        os.chmod(self.parent, 0o755)
        files = {"QUORVEL.CFG": CFG, "BBS.MNU": b"1 Mail\r\n2 Games\r\n3 News\r\n4 Back\r\n5 Hang up\r\n", "1.TXT": b"CALL MAILNET\r\n"}
        self.board = new_board(base=None, files=files, root=self.parent, name="board")
        for name in files:
            os.chmod(os.path.join(self.board, name), 0o644)
        # The hand-off file exists and belongs to the door's user: the directory itself
        # need not be writable.
        self.correo = os.path.join(self.board, "CORREO.BAT")
        with open(self.correo, "wb") as f:
            f.write(EARLIER)
        give_to_user(self.correo)
        self.found = os.stat(self.correo)

    def tearDown(self):
        os.chmod(self.board, 0o755)
        shutil.rmtree(self.parent, ignore_errors=True)

    def run_door(self, mode, key, wrap=lambda argv: argv):
        os.chmod(self.board, mode)
        # The local line gives the caller's key through the local console's redirected
        # standard input.
        with Door(QUORVEL, keys=key, directory=self.board, wrap=lambda argv: as_user(wrap(argv))) as door:
            return door.finish()

    def assert_written_in_place(self):
        """CORREO.BAT is still the file the board made: no new file can be made beside it."""
        now = os.stat(self.correo)
        self.assertEqual((now.st_ino, now.st_uid), (self.found.st_ino, self.found.st_uid))
        self.assertEqual(sorted(os.listdir(self.board)), ["1.TXT", "BBS.MNU", "CORREO.BAT", "QUORVEL.CFG"])

    def test_searchable_directory_runs_the_door(self):
        run = self.run_door(0o711, b"1")
        self.assertEqual(run.status, 0, run.errors)
        self.assertEqual(run.errors, b"")
        self.assertIn(b"1 Mail\r\n", run.local)
        self.assertEqual(read_file(self.correo), b"CALL MAILNET 2400 1 AAA BBB\r\n")
        self.assert_written_in_place()

    def test_write_that_fails_in_place_leaves_the_hand_off_file_empty(self):
        # The disk takes the first ten bytes of the line ("CALL MAILN") and refuses the rest:
        # the file the door was writing is cut back to empty.
        for key in (b"1", b"5"):
            with self.subTest(key=key):
                run = self.run_door(0o711, key, files_of_at_most(10))
                self.assertEqual(run.status, 0, run.errors)
                self.assertIn(b'error 61 "Disk full"', run.errors)
                self.assertEqual(read_file(self.correo), b"")
                self.assert_written_in_place()

    def test_directory_that_cannot_be_searched_fails_the_start(self):
        run = self.run_door(0o000, b"1")
        self.assertEqual(run.status, 0, run.errors)
        lines = run.errors.splitlines()
        self.assertEqual(len(lines), 1, run.errors)
        self.assertIn(b"start directory", lines[0])
        self.assertIn(STARTUP_FAILURE, run.local)
        self.assertNotIn(b"Welcome", run.local)
        os.chmod(self.board, 0o755)
        self.assertEqual(read_file(self.correo), EARLIER)

    def test_check_of_a_searchable_directory_reads_what_the_door_reaches(self):
        os.chmod(self.board, 0o711)
        check = subprocess.run(as_user([QUORVEL, "--check", self.board]), capture_output=True, timeout=30)
        report = check.stdout.decode()
        self.assertEqual(check.stderr, b"")
        self.assertIn("The directory cannot be listed (Permission denied)", report)
        self.assertIn("Not looked for without the listing", report)
        # The files were read by their exact names, as the door reads them.
        self.assertIn('5  after-call command "CALL GOODBYE"', report)
        self.assertIn("BBS.MNU, as the caller sees it (5 items):", report)
        self.assertIn('1        kept      "CALL MAILNET 2400 1 AAA BBB"', report)
        # Found by its exact name: the hand-off file an earlier run left.
        self.assertIn("CORREO.BAT is left from an earlier run", report)
        self.assertEqual(check.returncode, 1, report)

    def test_check_of_a_directory_that_cannot_be_searched_fails(self):
        os.chmod(self.board, 0o000)
        check = subprocess.run(as_user([QUORVEL, "--check", self.board]), capture_output=True, timeout=30)
        self.assertEqual(check.returncode, 2)
        self.assertIn(b"cannot read the directory", check.stderr)


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
