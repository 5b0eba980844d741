#!/usr/bin/env python3
"""The node runner's own duties, with stand-in doors where the real one cannot show them:
the node directory refreshed from the board, the port's setting, the signal mask and
dispositions the door and the target start with, a door that will not end after the board's
signal, a board that cannot be reached, a node in use and wrong command lines."""

import fcntl
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from door_e2e import ARGS, WAIT, door_environment, read_file  # noqa: E402
from door_launcher import new_board  # noqa: E402
from node_board import make_handoff, runner_path, write_target  # noqa: E402

DOOR = None
USAGE, NODE_DIRECTORY, LINE_FAILED, DOOR_FAILED, NO_HAND_OFF = 2, 3, 4, 5, 6


class Runner(unittest.TestCase):
    def setUp(self):
        self.board = new_board()
        self.handoff = make_handoff()
        self.doors = tempfile.mkdtemp(prefix="quorvel-doors-")
        self.node = os.path.join(self.board, "nodes", "1")

    def tearDown(self):
        for path in (self.board, self.handoff, self.doors):
            shutil.rmtree(path, ignore_errors=True)

    def run_node(self, door=None, fields=ARGS, node="1", **settings):
        argv = [runner_path(DOOR), "--door", door or DOOR, "--handoff", self.handoff, self.board, node,
                "--"] + list(fields)
        return subprocess.run(argv, env=door_environment(**settings), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)

    def fake_door(self, body):
        write_target(self.doors, "door", body)
        return os.path.join(self.doors, "door")

    def test_node_directory_follows_the_board(self):
        door = self.fake_door("exit 0\n")
        self.assertEqual(self.run_node(door).returncode, NO_HAND_OFF)
        for name in ("QUORVEL.CFG", "BBS.MNU", "1.TXT", "2.TXT", "3.TXT"):
            copy, original = os.path.join(self.node, name), os.path.join(self.board, name)
            self.assertFalse(os.path.islink(copy))
            self.assertEqual(read_file(copy), read_file(original))
            self.assertEqual(os.stat(copy).st_mtime_ns, os.stat(original).st_mtime_ns)
        # The board changes: a newer item, a removed one, a new one; a node copy that became
        # a link is replaced by a plain copy.
        with open(os.path.join(self.board, "1.TXT"), "wb") as f:
            f.write(b"CALL CHANGED\r\n")
        os.utime(os.path.join(self.board, "1.TXT"), (time.time() + 5, time.time() + 5))
        os.remove(os.path.join(self.board, "3.TXT"))
        with open(os.path.join(self.board, "A.TXT"), "wb") as f:
            f.write(b"CALL SISTER\r\n")
        os.remove(os.path.join(self.node, "BBS.MNU"))
        os.symlink("/etc/hostname", os.path.join(self.node, "BBS.MNU"))
        self.assertEqual(self.run_node(door).returncode, NO_HAND_OFF)
        self.assertEqual(read_file(os.path.join(self.node, "1.TXT")), b"CALL CHANGED\r\n")
        self.assertFalse(os.path.exists(os.path.join(self.node, "3.TXT")))
        self.assertEqual(read_file(os.path.join(self.node, "A.TXT")), b"CALL SISTER\r\n")
        self.assertFalse(os.path.islink(os.path.join(self.node, "BBS.MNU")))
        self.assertEqual(read_file(os.path.join(self.node, "BBS.MNU")),
                         read_file(os.path.join(self.board, "BBS.MNU")))

    def test_copies_keep_at_most_the_originals_permissions(self):
        door = self.fake_door("exit 0\n")
        secret = os.path.join(self.board, "2.TXT")
        linked = os.path.join(self.doors, "private-menu")
        shutil.copy(os.path.join(self.board, "BBS.MNU"), linked)
        os.remove(os.path.join(self.board, "BBS.MNU"))
        os.symlink(linked, os.path.join(self.board, "BBS.MNU"))
        # A first run copies them as they are; then the sysop takes the world's read away.
        self.assertEqual(self.run_node(door).returncode, NO_HAND_OFF)
        for path, mode in ((secret, 0o600), (linked, 0o640), (os.path.join(self.board, "1.TXT"), 0o755)):
            os.chmod(path, mode)
        self.assertEqual(self.run_node(door).returncode, NO_HAND_OFF)
        for name, mode in (("2.TXT", 0o600), ("BBS.MNU", 0o640), ("1.TXT", 0o644), ("3.TXT", 0o644)):
            self.assertEqual(os.stat(os.path.join(self.node, name)).st_mode & 0o7777, mode, name)

    def test_the_port_setting_the_door_gets(self):
        door = self.fake_door("env | grep '^QUORVEL_COM' | sort > SETTINGS\n")
        cases = [
            # (fields, settings, what the door sees)
            (ARGS, {}, "QUORVEL_COM1=stdio\n"),
            (["2400", "3", "A", "B"], {}, "QUORVEL_COM3=stdio\n"),
            (ARGS, {"QUORVEL_COM1": "local"}, "QUORVEL_COM1=local\n"),
            (ARGS, {"QUORVEL_COM1": "fd:0,raw", "QUORVEL_COM2": "local"},
             "QUORVEL_COM1=fd:0,raw\nQUORVEL_COM2=local\n"),
            (["2400", "9", "A", "B"], {}, ""),
        ]
        for fields, settings, seen in cases:
            with self.subTest(fields=fields, settings=settings):
                self.run_node(door, fields, **settings)
                self.assertEqual(read_file(os.path.join(self.node, "SETTINGS")), seen.encode())

    def test_children_start_with_default_dispositions_and_a_chosen_mask(self):
        # The door starts with SIGHUP and SIGTERM blocked besides what the board blocked: it
        # lets them through once its handlers are in, so one that comes first waits for them.
        # The target gets the board's mask. Neither inherits the runner's own block nor a
        # signal the board ignored (under nohup a door would never hear the hang-up).
        # (Not shell scripts: the shell clears its mask as it starts.)
        probe = ("#!/usr/bin/env python3\n"
                 "import sys\n"
                 "name = 'TARGET' if sys.argv[1] == 'TARGET' else 'DOOR'\n"
                 "with open('/proc/self/status') as status, open(name, 'w') as seen:\n"
                 "    seen.writelines(l for l in status if l.startswith(('SigBlk:', 'SigIgn:')))\n"
                 "if name == 'DOOR':\n"
                 "    open('CORREO.BAT', 'w').write('CALL PROBE TARGET\\r\\n')\n")
        write_target(self.doors, "door", "")
        write_target(self.handoff, "probe", "")
        for path in (os.path.join(self.doors, "door"), os.path.join(self.handoff, "probe")):
            with open(path, "w") as f:
                f.write(probe)

        def bits(numbers):
            return sum(1 << (number - 1) for number in numbers)

        hang_up = (signal.SIGHUP, signal.SIGTERM)
        watched = bits(hang_up + (signal.SIGINT, signal.SIGQUIT, signal.SIGUSR1))
        cases = [
            # (what the board blocked, what it ignored)
            ((), ()),
            ((signal.SIGUSR1,), (signal.SIGHUP,)),
            ((), hang_up + (signal.SIGINT, signal.SIGQUIT, signal.SIGUSR1)),
        ]
        for blocked, ignored in cases:
            with self.subTest(blocked=blocked, ignored=ignored):
                def board():
                    signal.pthread_sigmask(signal.SIG_SETMASK, blocked)
                    for number in ignored:
                        signal.signal(number, signal.SIG_IGN)
                argv = [runner_path(DOOR), "--door", os.path.join(self.doors, "door"), "--handoff",
                        self.handoff, self.board, "1", "--"] + ARGS
                result = subprocess.run(argv, env=door_environment(), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=WAIT,
                                        preexec_fn=board)
                self.assertEqual(result.returncode, 0, result.stderr)
                for name, mask in (("DOOR", bits(blocked + hang_up)), ("TARGET", bits(blocked))):
                    seen = dict(line.split(":") for line in
                                read_file(os.path.join(self.node, name)).decode().splitlines())
                    self.assertEqual(int(seen["SigBlk"], 16), mask, name)
                    self.assertEqual(int(seen["SigIgn"], 16) & watched, 0, name)

    def test_a_door_that_ignores_the_signal_is_killed_after_five_seconds(self):
        door = self.fake_door("exec python3 -c 'import signal, time\n"
                              "signal.signal(signal.SIGHUP, signal.SIG_IGN)\n"
                              "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                              "print(\"ready\", flush=True)\n"
                              "time.sleep(60)'\n")
        argv = [runner_path(DOOR), "--door", door, "--handoff", self.handoff, self.board, "1", "--"] + ARGS
        runner = subprocess.Popen(argv, env=door_environment(), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(runner.stdout.readline(), b"ready\n")
        signalled = time.monotonic()
        runner.send_signal(signal.SIGHUP)
        _, err = runner.communicate(timeout=WAIT)
        runner.stdout.close()
        elapsed = time.monotonic() - signalled
        self.assertEqual(runner.returncode, DOOR_FAILED)
        self.assertGreaterEqual(elapsed, 5.0)
        self.assertLess(elapsed, 8.0)
        self.assertIn(b"had not ended 5 s after the board's signal: killed", err)

    def test_a_board_that_cannot_be_reached(self):
        with socket.socket() as unused:
            unused.bind(("127.0.0.1", 0))
            port = unused.getsockname()[1]
        for setting, reason in (("connect:127.0.0.1:%d" % port, b"QUORVEL_COM1: cannot connect to \"127.0.0.1:%d\"" % port),
                                ("connect:127.0.0.1", b"is not connect:HOST:PORT")):
            with self.subTest(setting=setting):
                result = self.run_node(QUORVEL_COM1=setting)
                self.assertEqual(result.returncode, LINE_FAILED)
                self.assertIn(reason, result.stderr)

    def test_a_node_in_use(self):
        os.makedirs(self.node)
        holder = os.open(self.node, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(holder, fcntl.LOCK_EX)
            result = self.run_node(self.fake_door("touch RAN\n"))
            self.assertEqual(result.returncode, NODE_DIRECTORY)
            self.assertIn(b"in use", result.stderr)
            self.assertFalse(os.path.exists(os.path.join(self.node, "RAN")))
            # A pool takes the next node.
            self.run_node(self.fake_door("touch RAN\n"), node="1-2")
            self.assertTrue(os.path.exists(os.path.join(self.board, "nodes", "2", "RAN")))
        finally:
            os.close(holder)

    def test_wrong_command_lines(self):
        runner = runner_path(DOOR)
        cases = [
            [self.board, "1", "2400", "1", "A", "B"],                  # no --
            [self.board, "../x", "--"] + ARGS,                          # a node that is a path
            [self.board, "1", "--", "2400", "1", "A"],                  # three fields
            ["--handoff", self.handoff, self.board, "--"] + ARGS,       # no node
            ["--bogus", "--handoff", self.handoff, self.board, "1", "--"] + ARGS,
        ]
        for args in cases:
            with self.subTest(args=args):
                if "--handoff" not in args:
                    args = ["--handoff", self.handoff] + args
                result = subprocess.run([runner] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(result.returncode, USAGE, result.stderr)
                self.assertIn(b"usage: quorvel-node", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.board, "nodes")))


if __name__ == "__main__":
    DOOR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
