#!/usr/bin/env python3
"""The runner's trust in what is on disk, tried as another local user would: files and
directories of a second user (an unused uid, given with os.chown or made through setpriv),
and ones their group or others may write. The runner runs as root, as on a small board: a
node directory or a copy in it that is not the runner's own is not used (the node-broken
status, a pool taking the next node), nor a nodes' directory another user may change, and a
hand-off directory or target another user may change is never run, which --check reports
before the call. Then the runner as an ordinary user: root's hand-off directory is trusted,
root's node directory is not the runner's. Real door, real caller on a socket."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

from door_e2e import WAIT, door_environment, read_file
from door_launcher import new_board
from other_user import as_uid, can_switch_uid, unused_uid
from node_board import GREETINGS, make_handoff, runner_path
from reading import read_until

DOOR = None
TARGET_ENDED, NODE_DIRECTORY, NO_TARGET = 0, 3, 8
LAST_MENU_LINE = b"Log off and hang up"
PLANTED = b"Welcome to the planted program"


OTHER = unused_uid(4242)  # the second local user
RUNNER = unused_uid(OTHER + 1)  # the runner's user when it is not root


def plant(path, body, uid=OTHER, mode=0o755, like=None):
    """A file of `uid` at `path`; with `like`, given that file's modification time, so that
    with its size and mode it passes for the runner's copy of it."""
    with open(path, "wb") as f:
        f.write(body)
    os.chown(path, uid, uid)
    os.chmod(path, mode)
    if like is not None:
        status = os.stat(like)
        os.utime(path, ns=(status.st_atime_ns, status.st_mtime_ns))


def plant_as(uid, path, body):
    """A file that user `uid` writes at `path` itself, through setpriv."""
    subprocess.run(as_uid(uid, ["sh", "-c", 'cat > "$0" && chmod 755 "$0"', path]), input=body, check=True,
                   timeout=WAIT)


@unittest.skipUnless(can_switch_uid(), "needs root and setpriv")
class Trust(unittest.TestCase):
    def setUp(self):
        # A parent every user may search, so only the modes set here decide.
        self.work = tempfile.mkdtemp(prefix="quorvel-trust-")
        os.chmod(self.work, 0o755)
        self.board = new_board(root=self.work, name="board")
        self.handoff = make_handoff()
        self.nodes = os.path.join(self.board, "nodes")
        self.log = os.path.join(self.work, "node.log")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)
        shutil.rmtree(self.handoff, ignore_errors=True)

    def call(self, node="1", nodes=None, user=None, key=b"1"):
        """One call on a caller's socket as the runner's standard input and output; the
        caller presses `key` at the menu. Gives the status, what the runner said on standard
        error and what the caller saw."""
        argv = [runner_path(DOOR), "--door", DOOR, "--handoff", self.handoff, "--log", self.log]
        argv += (["--nodes", nodes] if nodes else []) + [self.board, node, "--", "2400", "1", "AAA", "BBB"]
        ours, theirs = socket.socketpair()
        with ours, theirs:
            process = subprocess.Popen(as_uid(user, argv) if user else argv, env=door_environment(), stdin=theirs,
                                       stdout=theirs, stderr=subprocess.PIPE)
            theirs.close()
            seen = read_until(ours, LAST_MENU_LINE, WAIT).data
            if LAST_MENU_LINE in seen:
                ours.sendall(key)
            seen = read_until(ours, None, WAIT, bytearray(seen)).data
            _, err = process.communicate(timeout=WAIT)
        return process.returncode, err, seen

    def assert_refused(self, status, err, seen, expected_status, *said):
        self.assertEqual(status, expected_status, err)
        self.assertEqual(err.count(b"\n"), 1, err)
        for words in said:
            self.assertIn(words, err)
        self.assertIn(err.split(b": ", 1)[1], read_file(self.log))
        self.assertNotIn(PLANTED, seen)

    def test_a_node_directory_is_made_for_the_runner_alone(self):
        status, err, seen = self.call()
        self.assertEqual(status, TARGET_ENDED, err)
        self.assertIn(GREETINGS["1"], seen)
        made = os.stat(os.path.join(self.nodes, "1"))
        self.assertEqual((made.st_uid, made.st_mode & 0o7777), (0, 0o700))

    def test_a_node_another_user_may_change_is_not_used(self):
        node = os.path.join(self.nodes, "1")
        original = os.path.join(self.board, "1.TXT")
        # The planted copy has the board's size, time and mode: only its owner or its
        # directory tells it from the runner's. Key 1 would start GAMES instead of MAILNET.
        planted = b"CALL GAMES  \r\n"
        self.assertEqual(len(planted), os.path.getsize(original))

        def other_users_node():
            os.chown(node, OTHER, OTHER)
            plant(os.path.join(node, "1.TXT"), planted, mode=0o644, like=original)

        def node_writable_by(mode):
            def lay():
                os.chmod(node, mode)
                plant(os.path.join(node, "1.TXT"), planted, uid=0, mode=0o644, like=original)
            return lay

        def copy_of(uid, mode):
            return lambda: plant(os.path.join(node, "1.TXT"), planted, uid=uid, mode=mode, like=original)

        node_shown = node.encode()
        copy_shown = b'the node\'s "1.TXT" in ' + node_shown
        cases = [
            # (what another user could do, how it is laid, what the one line says)
            ("made the node directory first", other_users_node,
             [b"the node directory " + node_shown + b" belongs to uid %d, not to the runner's uid 0 (mode 0700)"
              % OTHER]),
            ("writes the node directory through its group", node_writable_by(0o770),
             [b"the node directory " + node_shown + b" is writable by its group (uid 0, mode 0770)"]),
            ("writes it as any user", node_writable_by(0o707),
             [b"the node directory " + node_shown + b" is writable by others (uid 0, mode 0707)"]),
            ("owns a copy in the runner's node", copy_of(OTHER, 0o644),
             [copy_shown + b" belongs to uid %d, not to the runner's uid 0 (mode 0644)" % OTHER]),
            ("writes the runner's copy", copy_of(0, 0o666),
             [copy_shown + b" is writable by its group and others (uid 0, mode 0666)"]),
        ]
        for what, lay, said in cases:
            with self.subTest(other_user=what):
                shutil.rmtree(self.nodes, ignore_errors=True)
                for directory, mode in ((self.nodes, 0o755), (node, 0o700)):
                    os.mkdir(directory)
                    os.chmod(directory, mode)  # whatever the umask
                lay()
                status, err, seen = self.call()
                self.assert_refused(status, err, seen, NODE_DIRECTORY, *said, b"not used")
                self.assertNotIn(LAST_MENU_LINE, seen)  # no door ran
                self.assertEqual(read_file(os.path.join(node, "1.TXT")), planted)
                # A pool passes over it: the next node runs the board's key 1.
                status, err, seen = self.call(node="1-2")
                self.assertEqual(status, TARGET_ENDED, err)
                self.assertIn(GREETINGS["1"], seen)
                self.assertNotIn(GREETINGS["3"], seen)
                self.assertEqual(read_file(os.path.join(self.nodes, "2", "CORREO.BAT")),
                                 b"CALL MAILNET 2400 1 AAA BBB\r\n")

    def test_a_nodes_directory_another_user_may_change_holds_no_node_used(self):
        cases = [
            # (owner, mode, what the one line says)
            (OTHER, 0o755, b"belongs to uid %d, not to the runner's uid 0 (mode 0755)" % OTHER),
            (0, 0o777, b"is writable by its group and others (uid 0, mode 0777)"),
        ]
        for owner, mode, said in cases:
            with self.subTest(owner=owner, mode=oct(mode)):
                shutil.rmtree(self.nodes, ignore_errors=True)
                os.mkdir(self.nodes)
                os.chown(self.nodes, owner, owner)
                os.chmod(self.nodes, mode)
                self.assert_refused(*self.call(node="1-2"), NODE_DIRECTORY,
                                    b"the nodes' directory " + self.nodes.encode() + b" " + said)
                self.assertEqual(os.listdir(self.nodes), [])

    def test_a_hand_off_another_user_may_change_is_not_run(self):
        sysops = os.path.join(self.handoff, "MailNet")
        planted = os.path.join(self.handoff, "MAILNET")  # the exact case of CALL MAILNET
        script = b"#!/bin/sh\nprintf '" + PLANTED + b"\\r\\n'\n"
        handoff = self.handoff.encode()

        def directory_of(owner, mode):
            def lay():
                os.chmod(self.handoff, 0o777)
                plant_as(OTHER, planted, script)
                os.chown(self.handoff, owner, owner)
                os.chmod(self.handoff, mode)
            return lay

        def target_of(uid, mode):
            return lambda: plant(planted, script, uid=uid, mode=mode)

        cases = [
            # (how the hand-off directory is laid, what the one line says)
            ("a directory any user may write", directory_of(0, 0o777),
             b"the hand-off directory " + handoff + b" is writable by its group and others (uid 0, mode 0777): no target in it is run"),
            ("a directory of another user", directory_of(OTHER, 0o755),
             b"the hand-off directory " + handoff + b" belongs to uid %d, not to the runner's uid 0 (mode 0755)" % OTHER),
            ("a target of another user", target_of(OTHER, 0o755),
             b'the hand-off target "' + planted.encode() + b'" belongs to uid %d, not to the runner\'s uid 0 '
             b'(mode 0755): not run' % OTHER),
            ("a target its group may write", target_of(0, 0o775),
             b'the hand-off target "' + planted.encode() + b'" is writable by its group (uid 0, mode 0775): not run'),
        ]
        for what, lay, said in cases:
            with self.subTest(hand_off=what):
                os.chown(self.handoff, 0, 0)
                os.chmod(self.handoff, 0o700)
                if os.path.exists(planted):
                    os.remove(planted)
                lay()
                status, err, seen = self.call()
                self.assert_refused(status, err, seen, NO_TARGET, said)
                self.assertNotIn(GREETINGS["1"], seen)
                self.assertIn(b"That system is not available now.", seen)
                self.assertTrue(os.path.exists(sysops))
                # --check says the same before any call.
                check = subprocess.run([runner_path(DOOR), "--check", "--door", DOOR, "--handoff", self.handoff,
                                        self.board], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)
                self.assertEqual(check.returncode, 1, check.stdout)
                self.assertIn(said, check.stdout)
                self.assertNotIn(b"found: \"" + planted.encode(), check.stdout)

    def test_a_runner_that_is_not_root_trusts_root_with_the_hand_off_not_the_node(self):
        # The board and the hand-off directory the sysop provides, root's, readable by all;
        # the nodes in a directory of the runner's user, node 1 made there by root.
        for directory in (self.board, self.handoff):
            os.chmod(directory, 0o755)
        nodes = os.path.join(self.work, "nodes")
        os.mkdir(nodes)
        os.chmod(nodes, 0o755)
        os.chown(nodes, RUNNER, RUNNER)
        os.mkdir(os.path.join(nodes, "1"))
        os.chmod(os.path.join(nodes, "1"), 0o755)
        os.chown(self.work, RUNNER, RUNNER)  # where the log is made
        status, err, seen = self.call(node="1-2", nodes=nodes, user=RUNNER)
        self.assertEqual(status, TARGET_ENDED, err)
        self.assertIn(GREETINGS["1"], seen)
        self.assertIn(b"the node directory %s/1 belongs to uid 0, not to the runner's uid %d (mode 0755)"
                      % (nodes.encode(), RUNNER), read_file(self.log))
        made = os.stat(os.path.join(nodes, "2"))
        self.assertEqual((made.st_uid, made.st_mode & 0o7777), (RUNNER, 0o700))
        self.assertEqual(read_file(os.path.join(nodes, "2", "CORREO.BAT")), b"CALL MAILNET 2400 1 AAA BBB\r\n")


if __name__ == "__main__":
    DOOR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
