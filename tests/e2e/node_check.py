#!/usr/bin/env python3
"""quorvel-node --check: the door's own board check as the door prints it, then the target
the runner would start for each key that writes a hand-off line (found, not executable,
missing, a line it cannot carry out), with the exit status a sysop's script can act on;
nothing of the board or the hand-off directory changes."""

import os
import shutil
import stat
import subprocess
import sys
import unittest

from door_e2e import WAIT
from door_launcher import new_board
from node_board import copy_sample_handoff, runner_path, write_target

DOOR = None


def snapshot(*directories):
    seen = {}
    for directory in directories:
        for root, _, files in os.walk(directory):
            for name in files:
                path = os.path.join(root, name)
                status = os.lstat(path)
                seen[path] = (status.st_mode, status.st_mtime_ns, status.st_size)
    return seen


class NodeCheck(unittest.TestCase):
    def setUp(self):
        self.board = new_board(files={"README.md": None})
        self.handoff = copy_sample_handoff()

    def tearDown(self):
        shutil.rmtree(self.board, ignore_errors=True)
        shutil.rmtree(self.handoff, ignore_errors=True)

    def check(self, *fields):
        argv = [runner_path(DOOR), "--check", "--door", DOOR, "--handoff", self.handoff, self.board]
        argv += ["--"] + list(fields) if fields else []
        before = snapshot(self.board, self.handoff)
        result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)
        self.assertEqual(snapshot(self.board, self.handoff), before, "the check changed a file")
        self.assertFalse(os.path.exists(os.path.join(self.board, "nodes")))
        return result

    def door_check(self, *fields):
        # Wired as the runner wires a call's port when nothing else says: its own standard
        # input and output.
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVEL_COM")}
        env["QUORVEL_COM1"] = "stdio"
        return subprocess.run([DOOR, "--check", self.board] + list(fields), stdout=subprocess.PIPE, timeout=WAIT,
                              env=env)

    def targets(self, result, *fields):
        """The runner's part of the report: what follows the door's own."""
        door = self.door_check(*fields).stdout
        self.assertTrue(result.stdout.startswith(door), result.stdout)
        return result.stdout[len(door):].decode()

    def test_the_sample_board_has_every_target(self):
        # Every key of the sample board names a target of the sample hand-off directory
        # (looked up ignoring case), and the port is wired as a call's would be.
        self.assertEqual(self.door_check().returncode, 0)
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)
        h = self.handoff
        self.assertEqual(self.targets(result), (
            '\nHand-off targets in "%s", as quorvel-node starts them for the command line "2400 1 AAA BBB":\n'
            "  key      target\n"
            '  1        found: "%s/mailnet"\n'
            '  2        found: "%s/sister"\n'
            '  3        found: "%s/games"\n'
            '  4        found: "%s/goodbye" (the after-call command)\n'
            '  5        found: "%s/goodbye" (the after-call command)\n'
            "Every key's target is there.\n"
        ) % (h, h, h, h, h, h))
        self.assertEqual(result.stderr, b"")

        # Without one of them, the runner's part says so and the status is 1.
        os.remove(os.path.join(h, "games"))
        result = self.check()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn('  3        missing: no hand-off target "GAMES" in %s\n' % h, self.targets(result))

    def test_each_kind_of_target(self):
        os.remove(os.path.join(self.handoff, "mailnet"))
        write_target(self.handoff, "MailNet", "exit 0\n")
        with open(os.path.join(self.handoff, "games"), "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(os.path.join(self.handoff, "games"), stat.S_IRUSR | stat.S_IWUSR)
        with open(os.path.join(self.board, "A.TXT"), "wb") as f:
            f.write(b"CALL ../SISTER\r\n")
        result = self.check("38400", "1", "X", "Y")
        self.assertEqual(result.returncode, 1, result.stderr)
        rows = self.targets(result, "38400", "1", "X", "Y").splitlines()
        self.assertIn('  1        found: "%s/MailNet"' % self.handoff, rows)
        self.assertIn('  3        not executable: the hand-off target "%s/games" is not an executable file'
                      % self.handoff, rows)
        self.assertIn("  A        cannot be carried out: the target name \"../SISTER\" is refused "
                      "(it holds '/', '\\' or '.')", rows)
        self.assertIn("for the command line \"38400 1 X Y\"", rows[1])
        # Every target there: the door check's status stands.
        os.chmod(os.path.join(self.handoff, "games"), 0o755)
        os.remove(os.path.join(self.board, "A.TXT"))
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertTrue(result.stdout.endswith(b"Every key's target is there.\n"), result.stdout)

    def test_a_board_the_door_cannot_run(self):
        os.remove(os.path.join(self.board, "QUORVEL.CFG"))
        result = self.check()
        self.assertEqual(result.returncode, 2)
        self.assertTrue(result.stdout.endswith(b"  none: no key is taken (see above).\n"), result.stdout)
        result = subprocess.run([runner_path(DOOR), "--check", "--door", "/nonexistent/quorvel", "--handoff",
                                 self.handoff, self.board], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=WAIT)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"cannot run the door /nonexistent/quorvel", result.stderr)


if __name__ == "__main__":
    DOOR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
