#!/usr/bin/env python3
"""The runner's exit status for each outcome of a call, learnt from the door itself, with the
real door on a caller's socket pair: a target that fails, a start-up failure, a menu that
cannot be read, a port wired to no line, a board that passes no descriptor for fd:3, --line
before the environment, a board that ignores SIGCHLD; the idle limit (five minutes of the
real door) replayed by a stand-in door that tells the events the door's own tests pin; what
a target says on its standard error, which goes to the log; and --help, which lists every
status."""

import os
import signal
import socket
import subprocess
import sys
import unittest

from door_e2e import ARGS, WAIT, door_environment, read_file
from node_board import GOODBYE, runner_path, write_target
from node_test import NodeTestCase
from reading import read_until

DOOR = None
PINNED_EVENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "door_events")
LAST_MENU_LINE = b"Log off and hang up"
# Runner statuses (quorvel-node(1)).
(TARGET_ENDED, TARGET_FAILED, LINE_FAILED, DOOR_FAILED, NO_HAND_OFF, LOGGED_OFF, CARRIER_LOST, IDLE_LIMIT,
 START_UP_FAILED, NO_LINE) = 0, 1, 4, 5, 6, 10, 11, 12, 15, 16
STATUSES = 17


class Outcomes(NodeTestCase):
    def setUp(self):
        super().setUp()
        self.log = os.path.join(self.board, "nodes", "quorvel-node.log")

    def call(self, key=None, door=None, options=(), **settings):
        """One call, the caller on a socket pair as the runner's standard input and output;
        `key` sent at the menu (none: the caller waits). Status, standard error, what the
        caller got."""
        ours, theirs = socket.socketpair()
        with ours, theirs:
            argv = [runner_path(DOOR), "--door", door or DOOR, "--handoff", self.handoff] + list(options)
            argv += [self.board, "1", "--"] + ARGS
            process = subprocess.Popen(argv, env=door_environment(**settings), stdin=theirs, stdout=theirs,
                                       stderr=subprocess.PIPE)
            theirs.close()
            if key is not None and LAST_MENU_LINE in read_until(ours, LAST_MENU_LINE, WAIT).data:
                ours.sendall(key)
            got = read_until(ours, None, WAIT).data
            _, err = process.communicate(timeout=WAIT)
        return process.returncode, err, got

    def test_a_status_for_each_outcome(self):
        write_target(self.handoff, "GAMES", "printf 'no games today\\r\\n'\nexit 3\n")
        cases = [
            # (key, the door's line, status, what the log says)
            (b"2", None, TARGET_ENDED, b"which ended with status 0"),
            (b"3", None, TARGET_FAILED, b"which ended with status 3"),
            (b"4", None, LOGGED_OFF, b"goodbye\", which ended with status 0"),
            # A line the door cannot open: the start-up route writes the after-call command.
            (b"2", "tty:/nonexistent/tty", START_UP_FAILED, b"goodbye\", which ended with status 0"),
        ]
        for key, line, status, logged in cases:
            with self.subTest(key=key, line=line):
                options = ["--line", line] if line else []
                code, err, _ = self.call(key, options=options)
                self.assertEqual(code, status, err)
                self.assertIn(logged, read_file(self.log).splitlines()[-1])
        # The door's own message on standard error reaches the log marked with its process.
        self.assertRegex(read_file(self.log), rb"node 1: door\[\d+\]: quorvel: ")

    def test_a_menu_that_cannot_be_read(self):
        os.remove(os.path.join(self.board, "BBS.MNU"))
        code, err, _ = self.call()
        self.assertEqual(code, NO_HAND_OFF, err)
        self.assertIn(b"the door left no hand-off line", err)

    def test_the_idle_limit(self):
        # The real door waits five minutes; a stand-in tells the events the door's own test
        # pins for that way out, and the runner runs nothing after it.
        door = os.path.join(self.doors, "door")
        write_target(self.doors, "door", 'cat "%s" >&"$QUORVEL_EVENTS_FD"\nprintf \'idle\\r\\n\'\n'
                     % os.path.join(PINNED_EVENTS, "idle_limit.events"))
        code, err, got = self.call(door=door)
        self.assertEqual(code, IDLE_LIMIT, err)
        self.assertEqual(got, b"idle\r\n")
        self.assertIn(b"the caller pressed no key before the idle limit", read_file(self.log))
        # A door that tells nothing is taken as before: its hand-off line decides.
        write_target(self.doors, "door", "printf 'CALL GOODBYE\\r\\n' > CORREO.BAT\n")
        code, err, got = self.call(door=door)
        self.assertEqual(code, TARGET_ENDED, err)
        self.assertIn(GOODBYE, got)

    def test_a_fatal_report(self):
        # A door that ends in its fatal report (as the door's own test pins it) left no line
        # for the board, whatever CORREO.BAT holds: nothing is carried out.
        write_target(self.handoff, "goodbye", "touch \"$0.ran\"\n")
        door = os.path.join(self.doors, "door")
        write_target(self.doors, "door", 'printf \'CALL GOODBYE\\r\\n\' > CORREO.BAT\ncat "%s" >&"$QUORVEL_EVENTS_FD"\n'
                     % os.path.join(PINNED_EVENTS, "fatal_report.events"))
        code, err, _ = self.call(door=door)
        self.assertEqual(code, DOOR_FAILED, err)
        self.assertFalse(os.path.exists(os.path.join(self.handoff, "goodbye.ran")), "the after-call target ran")
        self.assertIn(b"the door ended in its fatal report: its hand-off line is not acted on",
                      read_file(self.log).splitlines()[-1])

    def test_a_port_wired_to_no_line(self):
        # The door finds no line at its port (its invalid-port message, then no carrier):
        # it hangs up with the after-call command, which is not carried out, for no caller
        # ever was on the line.
        write_target(self.handoff, "goodbye", "touch \"$0.ran\"\n")
        cases = [
            # (fields, options, settings)
            (ARGS, [], {"QUORVEL_COM1": "none"}),
            (ARGS, ["--line", "NONE"], {}),
            (["2400", "7", "AAA", "BBB"], [], {}),  # a port that is not 1 to 4
        ]
        for fields, options, settings in cases:
            with self.subTest(fields=fields, options=options, settings=settings):
                argv = [runner_path(DOOR), "--door", DOOR, "--handoff", self.handoff] + options
                result = subprocess.run(argv + [self.board, "1", "--"] + fields, env=door_environment(**settings),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        timeout=WAIT)
                self.assertEqual(result.returncode, NO_LINE, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.handoff, "goodbye.ran")), "the after-call target ran")
                self.assertIn(b"the door found no line at its port: the after-call command is not carried out",
                              read_file(self.log).splitlines()[-1])

    def test_a_board_that_ignores_sigchld(self):
        # The runner is started with SIGCHLD ignored, which would have the system reap its
        # children unasked: it still learns how each ended, and ends.
        write_target(self.handoff, "GAMES", "exit 3\n")

        def board():
            signal.signal(signal.SIGCHLD, signal.SIG_IGN)
        argv = [runner_path(DOOR), "--door", DOOR, "--handoff", self.handoff, self.board, "1", "--"] + ARGS
        ours, theirs = socket.socketpair()
        with ours, theirs:
            process = subprocess.Popen(argv, env=door_environment(), stdin=theirs, stdout=theirs,
                                       stderr=subprocess.PIPE, preexec_fn=board)
            self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
            theirs.close()
            if LAST_MENU_LINE in read_until(ours, LAST_MENU_LINE, WAIT).data:
                ours.sendall(b"3")
            read_until(ours, None, WAIT)
            _, err = process.communicate(timeout=WAIT)
        self.assertEqual(process.returncode, TARGET_FAILED, err)
        self.assertIn(b"which ended with status 3", read_file(self.log).splitlines()[-1])

    def test_a_targets_standard_error_goes_to_the_log(self):
        # What a target says of its own end (as the gateway says why it could not carry the
        # caller on) is the sysop's to read, in the log beside the runner's line, and never
        # the caller's.
        write_target(self.handoff, "GAMES", "printf 'games: the other board refused\\n' >&2\nexit 5\n")
        code, err, got = self.call(b"3")
        self.assertEqual(code, TARGET_FAILED, err)
        self.assertRegex(read_file(self.log), rb"node 1: target\[\d+\]: games: the other board refused\n"
                         rb".* node 1: handed off to .*, which ended with status 5\n$")
        self.assertNotIn(b"refused", got)

    def test_a_board_that_passes_no_descriptor(self):
        # fd:3 where the board passed nothing, a file, or a socket never connected.
        listener = socket.socket()
        self.addCleanup(listener.close)
        cases = [
            (None, b"QUORVEL_COM1=fd:3: descriptor 3 is not open"),
            (os.open(os.devnull, os.O_RDONLY), b"QUORVEL_COM1=fd:3: descriptor 3 is not a socket"),
            (listener.fileno(), b"QUORVEL_COM1=fd:3: descriptor 3 is not a connected socket"),
        ]
        for fd, reason in cases:
            with self.subTest(reason=reason):
                argv = [runner_path(DOOR), "--door", DOOR, "--handoff", self.handoff, self.board, "1", "--"] + ARGS
                result = subprocess.run(argv, env=door_environment(QUORVEL_COM1="fd:3"), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT,
                                        pass_fds=() if fd is None else (3, fd),
                                        preexec_fn=None if fd is None else (lambda fd=fd: os.dup2(fd, 3)))
                self.assertEqual(result.returncode, LINE_FAILED, result.stderr)
                self.assertEqual(result.stderr, b"quorvel-node: node 1: " + reason + b"\n")
                self.assertFalse(os.path.exists(os.path.join(self.board, "nodes", "1")), "a node was taken")

    def test_the_line_option_comes_before_the_environment(self):
        code, err, got = self.call(b"2", options=["--line", "stdio"], QUORVEL_COM1="fd:63")
        self.assertEqual(code, TARGET_ENDED, err)
        self.assertIn(b"Welcome to the sister board", got)
        code, err, _ = self.call(b"2", options=["--line", "connect:127.0.0.1"])
        self.assertEqual(code, LINE_FAILED, err)
        self.assertIn(b'--line="connect:127.0.0.1" is not connect:HOST:PORT', err)

    def test_help_lists_every_status(self):
        result = subprocess.run([runner_path(DOOR), "--help"], stdout=subprocess.PIPE, timeout=WAIT)
        self.assertEqual(result.returncode, 0)
        lines = result.stdout.decode().splitlines()
        statuses = [line.split()[0] for line in lines[lines.index("Exit status:") + 1:] if line.startswith("  ")]
        self.assertEqual(statuses, [str(n) for n in range(STATUSES)])
        manual = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "man", "quorvel-node.1")
        with open(manual) as page:
            text = page.read()
        section = text[text.index(".SH EXIT STATUS"):text.index(".SH", text.index(".SH EXIT STATUS") + 1)]
        lines = section.splitlines()
        self.assertEqual([lines[i + 1].split()[1] for i, line in enumerate(lines) if line == ".TP"],
                         [str(n) for n in range(STATUSES)])


if __name__ == "__main__":
    DOOR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
