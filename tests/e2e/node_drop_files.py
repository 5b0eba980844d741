#!/usr/bin/env python3
"""The runner's --dropfile with the real door: a table of drop files as boards write them
(the socket's handle in DOOR32.SYS, a local DOOR32.SYS, a 52-line DOOR.SYS with COM1:,
DORINFO1.DEF with "38400 BAUD,N,8,1", LF line ends) and the door's command line, its port's
binding and the node each gives; the door's command line after "--", --line, --port, --rate
and --fields; and malformed drop files, each refused with one clear line and its own status
before anything runs."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

from door_e2e import WAIT, door_environment, read_file
from door_launcher import new_board
from drop_files import PASSWORD, door32, door_sys, dorinfo, write_drop_file
from node_board import make_handoff, runner_path
from reading import read_until

DOOR = None
TARGET_ENDED, USAGE, LINE_FAILED, DROP_FILE = 0, 2, 4, 14
LAST_MENU_LINE = b"Log off and hang up"


class DropFiles(unittest.TestCase):
    def setUp(self):
        self.board = new_board()
        self.handoff = make_handoff()
        self.drops = tempfile.mkdtemp(prefix="quorvel-drops-")

    def tearDown(self):
        for path in (self.board, self.handoff, self.drops):
            shutil.rmtree(path, ignore_errors=True)

    def call(self, name, lines_of, end="\r\n", options=(), node=None, fields=(), handed_over=False, key=b"1"):
        """One call with the drop file `name` of the lines `lines_of` gives for the handle
        of the caller's socket (handed over as that descriptor when `handed_over`, else the
        runner's standard input and output). Gives the runner's status, what it said, and
        what CORREO.BAT each node got."""
        ours, theirs = socket.socketpair()
        with ours, theirs:
            drop = write_drop_file(os.path.join(self.drops, name), lines_of(theirs.fileno()), end)
            argv = [runner_path(DOOR), "--door", DOOR, "--handoff", self.handoff, "--dropfile", drop] + list(options)
            argv += [self.board] + ([node] if node else []) + (["--"] + list(fields) if fields else [])
            streams = (dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, pass_fds=(theirs.fileno(),))
                       if handed_over else dict(stdin=theirs, stdout=theirs))
            process = subprocess.Popen(argv, env=door_environment(), stderr=subprocess.PIPE, **streams)
            theirs.close()
            if LAST_MENU_LINE in read_until(ours, LAST_MENU_LINE, WAIT).data:
                ours.sendall(key)
            read_until(ours, None, WAIT)
            _, err = process.communicate(timeout=WAIT)
        nodes = os.path.join(self.board, "nodes")
        hand_offs = {}
        for node_name in sorted(os.listdir(nodes)) if os.path.isdir(nodes) else []:
            hand_off = read_file(os.path.join(nodes, node_name, "CORREO.BAT"))
            if hand_off is not None:
                hand_offs[node_name] = hand_off
        shutil.rmtree(nodes, ignore_errors=True)
        return process.returncode, err, hand_offs

    def test_drop_files_as_boards_write_them(self):
        cases = [
            # (file, its lines for the socket's handle, line end, runner options, NODE, handed
            # over, what CORREO.BAT got on which node)
            ("DOOR32.SYS", lambda fd: door32(2, fd), "\r\n", [], None, True,
             {"2": b"CALL MAILNET 38400 1 2 JOHNNY\r\n"}),
            ("door32.sys", lambda fd: door32(0, 0, rate="0", node="3"), "\n", ["--rate", "9600"], None, False,
             {"3": b"CALL MAILNET 9600 1 3 JOHNNY\r\n"}),
            # A board that cannot hand its socket over: --line says where the caller is.
            ("DOOR32.SYS", lambda fd: door32(2, -1), "\r\n", ["--line", "stdio"], "1-4", False,
             {"2": b"CALL MAILNET 38400 1 2 JOHNNY\r\n"}),
            ("DOOR.SYS", lambda fd: door_sys(), "\r\n", [], None, False,
             {"2": b"CALL MAILNET 19200 1 2 JANE_DOE\r\n"}),
            ("DOOR.SYS", lambda fd: door_sys(lines=31), "\n", ["--fields", "{first} {last} {bbs}"], None, False,
             {"2": b"CALL MAILNET 19200 1 JANE DOE -\r\n"}),
            ("DORINFO1.DEF", lambda fd: dorinfo(), "\r\n", ["--fields", "{node} {name} {record}", "--port", "2"],
             "4", False, {"4": b"CALL MAILNET 38400 2 4 ALICE_SMITH -\r\n"}),
            ("DORINFO1.DEF", lambda fd: dorinfo("COM0", "0 BAUD,N,8,1"), "\r\n", [], "1-3", False,
             {"1": b"CALL MAILNET 38400 1 1 ALICE\r\n"}),
            # The door's command line after "--" wins over the drop file's; the node and the
            # line still come from it.
            ("DOOR32.SYS", lambda fd: door32(2, fd), "\r\n", [], None, True,
             {"2": b"CALL MAILNET 1200 1 X Y\r\n"}, ["1200", "1", "X", "Y"]),
        ]
        for name, lines_of, end, options, node, handed_over, expected, *fields in cases:
            with self.subTest(name=name, options=options, node=node, fields=fields):
                status, err, hand_offs = self.call(name, lines_of, end, options, node, fields[0] if fields else (),
                                                   handed_over)
                self.assertEqual(status, TARGET_ENDED, err)
                self.assertEqual(hand_offs, expected)
                self.assertEqual(err, b"")

    def test_drop_files_that_cannot_be_used(self):
        short = door32(2, 5)[:10]
        cases = [
            # (file, lines, NODE, runner options, the one line logged)
            ("DOOR32.SYS", short, None, [], b"DOOR32.SYS has 10 lines: line 11 (the node) is needed"),
            ("DOOR32.SYS", door32(7, 5), None, [], b"DOOR32.SYS line 1 (the comm type) is 7"),
            ("DOOR.SYS", door_sys()[:3], None, [], b"DOOR.SYS has 3 lines: line 4 (the node) is needed"),
            ("DOOR.SYS", ["COM1:", "fast"] + door_sys()[2:], None, [],
             b'DOOR.SYS line 2 (the rate) is "fast", not a number'),
            ("DORINFO1.DEF", dorinfo(rate="BAUD"), "1", [], b'DORINFO1.DEF line 5 (the rate) is "BAUD", not a number'),
            # A node the command line's pool does not hold.
            ("DOOR.SYS", door_sys(node="9"), "1-4", [], b"the drop file names node 9, which is not 1-4"),
            # A control byte in a value the door would get.
            ("DOOR.SYS", door_sys()[:9] + ["Jane\x1bDoe"] + door_sys()[10:], None, [],
             b"the caller's {handle} holds a control byte"),
        ]
        for name, lines, node, options, logged in cases:
            with self.subTest(logged=logged):
                status, err, hand_offs = self.call(name, lambda fd: lines, node=node, options=options)
                self.assertEqual(status, DROP_FILE, err)
                self.assertEqual(err.count(b"\n"), 1, err)
                self.assertIn(logged, err)
                self.assertNotIn(PASSWORD.encode(), err)
                self.assertEqual(hand_offs, {})
        # With the drop file missing, and a name that is none of the three.
        status, err, _ = self.call("DOOR.SYS", lambda fd: [], options=["--dropfile", "/nonexistent/DOOR.SYS"])
        self.assertEqual((status, err.count(b"\n")), (DROP_FILE, 1), err)
        self.assertIn(b'cannot read the drop file "/nonexistent/DOOR.SYS"', err)
        status, err, _ = self.call("DOOR.SYS", lambda fd: [], options=["--dropfile", "CHAIN.TXT"])
        self.assertEqual(status, USAGE, err)
        status, err, _ = self.call("DORINFO1.DEF", dorinfo and (lambda fd: dorinfo()))
        self.assertEqual(status, USAGE, err)
        self.assertIn(b"NODE is needed", err)

    def refused(self, drop, stderr=subprocess.PIPE):
        """A call with the drop file at `drop` that the runner is to refuse before anything
        runs; gives its status, what it said on standard error (when a pipe), its log and
        whether a node was taken."""
        log = os.path.join(self.drops, "node.log")
        if os.path.exists(log):
            os.remove(log)
        shutil.rmtree(os.path.join(self.board, "nodes"), ignore_errors=True)
        argv = [runner_path(DOOR), "--door", DOOR, "--handoff", self.handoff, "--log", log, "--dropfile", drop,
                self.board]
        result = subprocess.run(argv, env=door_environment(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=stderr, timeout=WAIT)
        taken = os.path.exists(os.path.join(self.board, "nodes", "2"))
        return result.returncode, result.stderr, read_file(log), taken

    def test_a_drop_file_refused_whole_has_nothing_of_it_quoted(self):
        # Run as root, a drop file the board did not write: a link to a file only root may
        # read (as /etc/shadow is), a FIFO no board writes into (the runner must not wait for
        # one), a link to that FIFO.
        secret = os.path.join(self.drops, "shadow")
        with open(secret, "wb") as f:
            f.write(b"root:$y$j9T$s3cr3t-hash:19000:0:99999:7:::\n")
        os.chmod(secret, 0o600)
        fifo = os.path.join(self.drops, "fifo")
        os.mkfifo(fifo)
        linked = b"is a symbolic link, which the runner never follows"
        cases = [
            # (how the board's drop file is made, what the one line says)
            (lambda drop: os.symlink(secret, drop), linked),
            (lambda drop: os.symlink(fifo, drop), linked),
            (os.mkfifo, b"is not a regular file"),
        ]
        for make, said in cases:
            with self.subTest(said=said):
                drop = os.path.join(self.drops, "DOOR32.SYS")
                if os.path.lexists(drop):
                    os.remove(drop)
                make(drop)
                status, err, log, taken = self.refused(drop)
                self.assertEqual((status, err.count(b"\n"), taken), (DROP_FILE, 1, False), err)
                self.assertIn(b'the drop file "' + drop.encode() + b'" ' + said, err)
                self.assertIn(said, log)
                for told in (err, log):
                    self.assertNotIn(b"s3cr3t", told)
                    self.assertNotIn(b"root:", told)

    def test_a_comm_handle_that_is_not_the_callers_is_refused(self):
        # The runner's standard error, here a connected socket so that it passes for a
        # connection: inside the door descriptor 2 is the pipe of its messages. Descriptors
        # the board did not pass, which the runner's own (its log, the door's pipes, the
        # node's hold) would take. Each refused naming the drop file's line.
        cases = [
            # (the handle, what follows the drop file's line in the reason)
            (2, b"descriptor 2 is the runner's standard error: the door's is the pipe of its messages"),
            (3, b"descriptor 3 is not open"),
            (63, b"descriptor 63 is not open"),
        ]
        for handle, said in cases:
            with self.subTest(handle=handle):
                drop = write_drop_file(os.path.join(self.drops, "DOOR32.SYS"), door32(2, handle))
                ours, theirs = socket.socketpair()
                with ours, theirs:
                    status, _, log, taken = self.refused(drop, stderr=theirs)
                    theirs.close()
                    err = read_until(ours, None, WAIT).data
                self.assertEqual((status, err.count(b"\n"), taken), (LINE_FAILED, 1, False), err)
                line = b"DOOR32.SYS line 2 (the comm handle) is %d: " % handle + said
                self.assertIn(line, err)
                self.assertIn(line, log)


if __name__ == "__main__":
    DOOR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
