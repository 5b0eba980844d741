#!/usr/bin/env python3
"""Runs the real quorvel binary as an unprivileged user (setpriv, as nobody) in a board
directory it may search but not list (mode 0711, the files reached by their exact names),
and in one it may not even search (mode 0000). The first runs the door to its end and
writes CORREO.BAT; the second cannot start: one line on standard error, the start-up
failure report, status 0, and the terminal state untouched."""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from door_e2e import ARGS, CFG, EARLIER, WAIT, door_environment, read_file

QUORVEL = None  # path of the binary, from the command line
USER = "nobody"
STARTUP_FAILURE = b"Error during run-time initialization"


def can_switch_user():
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return False
    try:
        pwd.getpwnam(USER)
    except KeyError:
        return False
    return True


@unittest.skipUnless(can_switch_user(), "needs root, setpriv and the user nobody")
class StartDirectory(unittest.TestCase):
    def setUp(self):
        # A parent every user may search, so only the board's own mode decides.
        self.parent = tempfile.mkdtemp(prefix="quorvel-perm-")
        os.chmod(self.parent, 0o755)
        self.board = os.path.join(self.parent, "board")
        os.mkdir(self.board)
        files = {"QUORVEL.CFG": CFG, "BBS.MNU": b"1 Mail\r\n2 Games\r\n3 News\r\n4 Back\r\n5 Hang up\r\n", "1.TXT": b"CALL MAILNET\r\n"}
        for name, data in files.items():
            path = os.path.join(self.board, name)
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, 0o644)
        # The hand-off file exists and belongs to the door's user: the directory itself
        # need not be writable.
        self.correo = os.path.join(self.board, "CORREO.BAT")
        with open(self.correo, "wb") as f:
            f.write(EARLIER)
        user = pwd.getpwnam(USER)
        os.chown(self.correo, user.pw_uid, user.pw_gid)

    def tearDown(self):
        os.chmod(self.board, 0o755)
        shutil.rmtree(self.parent, ignore_errors=True)

    def run_door(self, mode, key):
        os.chmod(self.board, mode)
        argv = ["setpriv", "--reuid=" + USER, "--regid=nogroup", "--clear-groups",
                QUORVEL] + ARGS
        # The local line gives the caller's key through the local console's redirected
        # standard input.
        return subprocess.run(argv, cwd=self.board, env=door_environment(QUORVEL_COM1="local"),
                              input=key, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=WAIT)

    def test_searchable_directory_runs_the_door(self):
        run = self.run_door(0o711, b"1")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, b"")
        self.assertIn(b"1 Mail\r\n", run.stdout)
        self.assertEqual(read_file(self.correo), b"CALL MAILNET 2400 1 AAA BBB\r\n")

    def test_directory_that_cannot_be_searched_fails_the_start(self):
        run = self.run_door(0o000, b"1")
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stderr.splitlines()
        self.assertEqual(len(lines), 1, run.stderr)
        self.assertIn(b"start directory", lines[0])
        self.assertIn(STARTUP_FAILURE, run.stdout)
        self.assertNotIn(b"Welcome", run.stdout)
        os.chmod(self.board, 0o755)
        self.assertEqual(read_file(self.correo), EARLIER)


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
