#!/usr/bin/env python3
"""Runs the real quorvel binary, as the board's user (root here), in a board directory it may
write, where CORREO.BAT is a file of another local user (nobody) that this user may rewrite.
The door leaves a CORREO.BAT of its own, which that user cannot change before the board runs
it, and never writes into the other user's file: seen through another of its names (a hard
link), it keeps its bytes."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from door_e2e import EARLIER, HAND_OFF, read_file
from door_launcher import Door, new_board
from other_user import as_user, can_switch_user, give_to_user

QUORVEL = None  # path of the binary, from the command line


def user_can_append(path):
    """Whether the other user may open `path` for writing."""
    tried = subprocess.run(as_user([sys.executable, "-c", "open(%r, 'ab')" % path]),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    return tried.returncode == 0


@unittest.skipUnless(can_switch_user(), "needs root, setpriv and the user nobody")
class HandOffFileOfAnotherUser(unittest.TestCase):
    def setUp(self):
        # The door's new files get no write bit for others, whatever this process had.
        self.umask = os.umask(0o022)
        self.parent = tempfile.mkdtemp(prefix="quorvel-owner-")
        os.chmod(self.parent, 0o755)
        self.board = new_board(root=self.parent, name="board")

    def tearDown(self):
        os.umask(self.umask)
        shutil.rmtree(self.parent)

    def test_door_leaves_a_hand_off_file_of_its_own(self):
        for key in (b"1", b"5"):
            with self.subTest(key=key):
                correo = os.path.join(self.board, "CORREO.BAT")
                theirs = os.path.join(self.parent, "theirs-%s" % key.decode())
                with open(theirs, "wb") as f:
                    f.write(EARLIER)
                os.chmod(theirs, 0o666)
                give_to_user(theirs)
                if os.path.exists(correo):
                    os.remove(correo)
                os.link(theirs, correo)
                self.assertTrue(user_can_append(correo))
                listed = sorted(os.listdir(self.board))

                with Door(QUORVEL, keys=key, directory=self.board) as door:
                    run = door.finish()
                self.assertEqual((run.status, run.errors), (0, b""))
                self.assertEqual(read_file(correo), HAND_OFF[key])
                self.assertEqual(os.stat(correo).st_uid, os.geteuid())
                self.assertFalse(user_can_append(correo))
                self.assertEqual(read_file(theirs), EARLIER)
                self.assertEqual(sorted(os.listdir(self.board)), listed)


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
