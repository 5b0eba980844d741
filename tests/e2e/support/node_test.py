"""The set-up every test of the node runner shares: a fresh copy of the sample board, a
hand-off directory of the sample's targets, a folder for stand-in doors, and afterwards what
the test left running in the board ended and all three removed."""

import os
import shutil
import tempfile
import unittest

from door_launcher import new_board
from node_board import make_handoff, write_target
from run_processes import end_processes, processes_in


class NodeTestCase(unittest.TestCase):
    """self.board, self.handoff, self.doors; self.node, node 1's directory (made by the
    runner); self.leftovers, processes the test knows of outside the board, ended with the
    ones in it."""

    def setUp(self):
        self.board = new_board()
        self.handoff = make_handoff()
        self.doors = tempfile.mkdtemp(prefix="quorvel-doors-")
        self.node = os.path.join(self.board, "nodes", "1")
        self.leftovers = []

    def tearDown(self):
        end_processes(self.leftovers + processes_in(self.board))
        for path in (self.board, self.handoff, self.doors):
            shutil.rmtree(path, ignore_errors=True)

    def fake_door(self, body):
        """A stand-in door in self.doors: a shell script of `body`; its path."""
        write_target(self.doors, "door", body)
        return os.path.join(self.doors, "door")
