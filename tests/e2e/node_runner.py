#!/usr/bin/env python3
"""The node runner's own duties, with stand-in doors where the real one cannot show them:
the node directory refreshed from the board, the port's setting, the signal mask and
dispositions the door and the target start with, hand-off lines taken whole or refused, a
door that will not end after the board's signal, a board that cannot be reached or that
resets at once, a node in use, a broken node in a pool, a pool in use and wrong command
lines."""

import fcntl
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

from door_e2e import AFTER_CALL, ARGS, WAIT, door_environment, read_file
from node_board import make_node_directory, runner_path, write_target
from node_test import NodeTestCase

DOOR = None
TARGET_ENDED, USAGE, NODE_DIRECTORY, LINE_FAILED, DOOR_FAILED, NO_HAND_OFF, UNMAPPABLE = 0, 2, 3, 4, 5, 6, 7
TARGET_NOT_STARTED, CARRIER_LOST = 9, 11
HAND_OFF_LINE_LIMIT = 64 * 1024


class Runner(NodeTestCase):
    def run_node(self, door=None, fields=ARGS, node="1", stdin=subprocess.DEVNULL, **settings):
        argv = [runner_path(DOOR), "--door", door or DOOR, "--handoff", self.handoff, self.board, node,
                "--"] + list(fields)
        return subprocess.run(argv, env=door_environment(**settings), stdin=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)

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

    def test_relative_paths_are_the_runners_own(self):
        # The door and the target start in the node's directory: --door and --handoff given
        # relative to where the board starts the runner must still lead to them.
        door = self.fake_door("printf 'CALL PROBE\\r\\n' > CORREO.BAT\n")
        write_target(self.handoff, "probe", "pwd > \"$0.ran\"\n")
        argv = [runner_path(DOOR), "--door", os.path.relpath(door, self.doors), "--handoff",
                os.path.relpath(self.handoff, self.doors), self.board, "1", "--"] + list(ARGS)
        result = subprocess.run(argv, cwd=self.doors, env=door_environment(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_file(os.path.join(self.handoff, "probe.ran")).strip().decode(),
                         os.path.realpath(self.node))

    def test_the_port_setting_the_door_gets(self):
        door = self.fake_door("env | grep '^QUORVEL_COM' | sort > SETTINGS\n")
        # fd:0 is taken once it proves a connected socket: the caller's on standard input.
        caller, on_stdin = socket.socketpair()
        self.addCleanup(caller.close)
        self.addCleanup(on_stdin.close)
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
                self.run_node(door, fields, stdin=on_stdin, **settings)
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

    def test_hand_off_lines_are_taken_whole_or_refused(self):
        # The door stand-in leaves LINE as the node's hand-off file; echoargs prints each
        # argument it gets in brackets; a target whose interpreter is missing cannot start.
        line_file = os.path.join(self.doors, "LINE")
        door = self.fake_door("cat '%s' > CORREO.BAT\n" % line_file)
        with open(os.path.join(self.handoff, "esc\x1bape"), "w") as f:
            f.write("#!/nonexistent/interpreter\n")
        os.chmod(os.path.join(self.handoff, "esc\x1bape"), 0o755)
        longest_word = b"w" * (HAND_OFF_LINE_LIMIT - len(b"CALL echoargs "))
        cases = [
            # (hand-off file, status, what the target printed, what the runner logged once)
            (b"CALL echoargs " + longest_word + b"\r\n", TARGET_ENDED, b"[" + longest_word + b"]\r\n", None),
            (b"CALL echoargs " + longest_word + b"w\r\n", UNMAPPABLE, b"",
             b"the hand-off line is longer than 65536 bytes"),
            (b"CALL echoargs " + b"w" * 200000, UNMAPPABLE, b"", b"the hand-off line is longer than 65536 bytes"),
            (b"CALL echoargs a\0b 2400\r\n", UNMAPPABLE, b"", b"the hand-off line holds a NUL byte"),
            (b"\x1b[2JGAMES\x07\r\n", UNMAPPABLE, b"",
             b'does not begin with CALL: "\\x1B[2JGAMES\\x07"'),
            (b"CALL ESC\x1bAPE\r\n", TARGET_NOT_STARTED, b"",
             ('cannot start the target "%s/esc\\x1Bape": ' % self.handoff).encode()),
        ]
        for content, status, printed, logged in cases:
            with self.subTest(content=content[:40], length=len(content)):
                with open(line_file, "wb") as f:
                    f.write(content)
                result = self.run_node(door)
                self.assertEqual(result.returncode, status, result.stderr[-300:])
                self.assertEqual(result.stdout, printed)
                if logged is not None:
                    self.assertEqual(result.stderr.count(logged), 1, result.stderr[-300:])
                    self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr[-300:])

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

    def test_a_board_that_resets_the_connection_at_once(self):
        # The board accepts the door's connection and resets it: the caller is gone before
        # the door starts, which the door takes as a lost carrier.
        with socket.socket() as board:
            board.bind(("127.0.0.1", 0))
            board.listen(1)
            board.settimeout(WAIT)

            def reset_at_once():
                connection, _ = board.accept()
                connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                connection.close()

            resetter = threading.Thread(target=reset_at_once)
            resetter.start()
            result = self.run_node(QUORVEL_COM1="connect:127.0.0.1:%d" % board.getsockname()[1])
            resetter.join(WAIT)
        self.assertEqual(result.returncode, CARRIER_LOST, result.stderr)
        self.assertEqual(read_file(os.path.join(self.node, "CORREO.BAT")), AFTER_CALL)

    def test_a_node_in_use(self):
        make_node_directory(self.node)
        holder = os.open(self.node, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(holder, fcntl.LOCK_EX)
            result = self.run_node(self.fake_door("touch RAN\n"))
            self.assertEqual(result.returncode, NODE_DIRECTORY)
            self.assertEqual(result.stderr, b"quorvel-node: node 1: the node is in use by another runner\n")
            self.assertFalse(os.path.exists(os.path.join(self.node, "RAN")))
            # A pool takes the next node.
            self.run_node(self.fake_door("touch RAN\n"), node="1-2")
            self.assertTrue(os.path.exists(os.path.join(self.board, "nodes", "2", "RAN")))
        finally:
            os.close(holder)

    def hold_nodes(self, *names):
        """Holds the nodes `names` as another runner would; the descriptors to close."""
        holders = []
        for name in names:
            node = os.path.join(self.board, "nodes", name)
            if not os.path.isdir(node):
                make_node_directory(node)
            holders.append(os.open(node, os.O_RDONLY | os.O_DIRECTORY))
            fcntl.flock(holders[-1], fcntl.LOCK_EX)
        return holders

    def test_a_broken_node_is_passed_over(self):
        door = self.fake_door("touch RAN\n")
        nodes = os.path.join(self.board, "nodes")

        def plain_file():
            open(self.node, "w").close()

        def dangling_link():
            os.symlink("/nonexistent/node", self.node)

        def hand_off_directory():
            make_node_directory(self.node)
            os.mkdir(os.path.join(self.node, "CORREO.BAT"))

        cases = [
            (plain_file, b"node 1: cannot open the node directory"),
            (dangling_link, b"node 1: cannot open the node directory"),
            (hand_off_directory, b"node 1: cannot remove the node's CORREO.BAT"),
        ]
        for lay, logged in cases:
            with self.subTest(node=lay.__name__):
                shutil.rmtree(nodes, ignore_errors=True)
                os.makedirs(nodes)
                os.chmod(nodes, 0o755)  # whatever the umask
                lay()
                # Alone, the node's fault is the run's.
                result = self.run_node(door)
                self.assertEqual(result.returncode, NODE_DIRECTORY)
                self.assertIn(logged, result.stderr)
                # In a pool it is logged once and the next node is taken.
                result = self.run_node(door, node="1-4")
                self.assertEqual(result.returncode, NO_HAND_OFF, result.stderr)
                self.assertTrue(os.path.exists(os.path.join(nodes, "2", "RAN")))
                self.assertEqual(result.stderr.count(b"\n"), 2, result.stderr)  # the node, no hand-off line
                self.assertEqual(result.stderr.count(logged), 1, result.stderr)
                # With the others in use, the run fails naming none of them.
                holders = self.hold_nodes("2", "3", "4")
                try:
                    result = self.run_node(door, node="1-4")
                finally:
                    for holder in holders:
                        os.close(holder)
                self.assertEqual(result.returncode, NODE_DIRECTORY)
                self.assertEqual(result.stderr.count(logged), 1, result.stderr)
                self.assertTrue(result.stderr.endswith(
                    b"\nquorvel-node: no node of the pool is free: 3 in use, 1 cannot be prepared\n"), result.stderr)

    def test_a_pool_in_use(self):
        holders = self.hold_nodes("1", "2")
        try:
            result = self.run_node(self.fake_door("touch RAN\n"), node="1-2")
            self.assertEqual(result.returncode, NODE_DIRECTORY)
            self.assertEqual(result.stderr, b"quorvel-node: every node of the pool is in use\n")
            # A board that listens for the door's connection gets one that ends at once.
            with socket.socket() as board:
                board.bind(("127.0.0.1", 0))
                board.listen(1)
                board.settimeout(5)
                result = self.run_node(self.fake_door("touch RAN\n"), node="1-2",
                                       QUORVEL_COM1="connect:127.0.0.1:%d" % board.getsockname()[1])
                self.assertEqual(result.returncode, NODE_DIRECTORY)
                self.assertEqual(result.stderr, b"quorvel-node: every node of the pool is in use\n")
                connection, _ = board.accept()
                with connection:
                    connection.settimeout(5)
                    self.assertEqual(connection.recv(1), b"")
        finally:
            for holder in holders:
                os.close(holder)
        for node in ("1", "2"):
            self.assertFalse(os.path.exists(os.path.join(self.board, "nodes", node, "RAN")))

    def test_wrong_command_lines(self):
        runner = runner_path(DOOR)
        cases = [
            [self.board, "1", "2400", "1", "A", "B"],                  # no --
            [self.board, "../x", "--"] + ARGS,                          # a node that is a path
            [self.board, "1", "--", "2400", "1", "A"],                  # three fields
            ["--handoff", self.handoff, self.board, "--"] + ARGS,       # no node
            ["--bogus", "--handoff", self.handoff, self.board, "1", "--"] + ARGS,
            # the options of a drop file
            ["--dropfile", "DOOR32.SYS", "--port", "5", self.board],
            ["--dropfile", "DOOR32.SYS", "--rate", "fast", self.board],
            ["--dropfile", "DOOR32.SYS", "--fields", "{node} {password}", self.board],
            ["--dropfile", "DOOR32.SYS", "--fields", "{node}", self.board],
            ["--dropfile", "DOOR32.SYS", self.board, "1", "2"],
            ["--check", self.board, "1"],
        ]
        for args in cases:
            with self.subTest(args=args):
                if "--handoff" not in args:
                    args = ["--handoff", self.handoff] + args
                result = subprocess.run([runner] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(result.returncode, USAGE, result.stderr)
                # One line with the reason, on a standard error that is not the caller's.
                self.assertRegex(result.stderr, rb"^quorvel-node: the command line is wrong: [^\n]+ "
                                 rb"\(see quorvel-node --help\)\n$")
        self.assertFalse(os.path.exists(os.path.join(self.board, "nodes")))

    def test_a_command_line_error_goes_to_the_log_and_never_to_the_caller(self):
        # The board fills its placeholders in ({node}, {dropfile}) and may leave one empty;
        # the runner's standard error may be the caller's line (a pseudo-terminal, or the
        # socket it hands over). The reason goes to --log, one line with its control bytes
        # shown as \xHH, and the caller gets nothing.
        log = os.path.join(self.doors, "node.log")
        before_dash = ["--handoff", self.handoff, "--log", log]
        cases = [
            # (arguments, what the logged reason holds)
            (before_dash + ["--dropfile", "", self.board, "1"], b"--dropfile needs a value"),
            (before_dash + ["--dropfile", os.path.join(self.doors, "DOOR32.SYS"), self.board, ""],
             b"NODE must be"),
            (before_dash + ["--dropfile", "DOOR32.SYS", "--fields", "{node} {na\x1bme}", self.board],
             b'the --fields template names "{na\\x1Bme}"'),
            # before --log is read
            (["--bogus\x1b[2J", "--handoff", self.handoff, "--log=" + log, self.board, "1", "--"] + ARGS,
             b'unknown option "--bogus\\x1B[2J"'),
        ]
        for args, reason in cases:
            for line in ("stdio", "fd"):
                with self.subTest(args=args, line=line):
                    if os.path.exists(log):
                        os.remove(log)
                    caller, theirs = socket.socketpair()
                    with caller, theirs:
                        if line == "stdio":
                            streams, settings = {"stdin": theirs, "stdout": theirs}, {}
                        else:
                            streams = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
                                       "pass_fds": (theirs.fileno(),)}
                            settings = {"QUORVEL_COM1": "fd:%d" % theirs.fileno()}
                        result = subprocess.run([runner_path(DOOR)] + args, env=door_environment(**settings),
                                                stderr=theirs, timeout=WAIT, **streams)
                        theirs.close()
                        caller.settimeout(WAIT)
                        got = caller.recv(4096)
                    self.assertEqual(result.returncode, USAGE)
                    self.assertEqual(got, b"", "the caller got the runner's words")
                    logged = read_file(log).splitlines()
                    self.assertEqual(len(logged), 1, logged)
                    self.assertIn(b"the command line is wrong: " + reason, logged[0])


if __name__ == "__main__":
    DOOR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
