#!/usr/bin/env python3
"""The edges of a node's run, with the real runner, and the real door where it shows the
fault: a runner killed while its door or its target runs (or ended by a signal it leaves at
its default action, or killed while it copies the board's files into the node), a hang-up
that comes before the door started and one the door did not answer, what a target leaves
behind when it ends or is killed, and the board's socket as the runner gives it back."""

import fcntl
import os
import signal
import subprocess
import sys
import time
import unittest

from door_e2e import (AFTER_CALL, ARGS, CFG, LAST_MENU_LINE, WAIT, door_environment, read_file,
                      read_hand_off)
from door_launcher import loopback_connection
from node_board import GOODBYE, runner_path, write_target
from node_test import NodeTestCase
from reading import read_until
from run_processes import (children, descendants_by_scan, end_processes, exiting, node_is_held,
                           open_ends, processes_in, wait_for_end, wait_for_ends)

DOOR = None
# Runner statuses (quorvel-node(1)).
TARGET_ENDED, TARGET_FAILED, DOOR_FAILED, NO_HAND_OFF, UNMAPPABLE, NO_TARGET, LOGGED_OFF, CARRIER_LOST = (
    0, 1, 5, 6, 7, 8, 10, 11)
# No process of a call outlives its runner by more than this (quorvel-node(1)).
RUNNER_GONE_LIMIT = 2.0
# Shell lines that set $runner to the runner's pid, in a program the runner started: the
# nearest ancestor whose parent runs another program (between the runner and its programs
# there may be a process of the same program: the call's supervisor).
FIND_THE_RUNNER = """runner=$PPID
parent_of() { cut -d' ' -f4 /proc/$1/stat; }
while [ "$(readlink /proc/$(parent_of $runner)/exe)" = "$(readlink /proc/$runner/exe)" ]; do
  runner=$(parent_of $runner)
done
"""


def with_signal_pending(number):
    """A preexec_fn: the runner starts with `number` blocked and pending, as if the board's
    signal had come before the runner's first instruction."""
    def pending():
        signal.pthread_sigmask(signal.SIG_BLOCK, {number})
        os.kill(os.getpid(), number)
    return pending


class RunEdges(NodeTestCase):
    def setUp(self):
        super().setUp()
        self.log = os.path.join(self.board, "node.log")

    def logged(self):
        return read_file(self.log) or b""

    def start(self, door=None, preexec_fn=None, pass_fds=(), **settings):
        """The runner, its standard output a pipe of the test's and its input a pipe the test
        keeps open (a closed one is a hang-up): the caller's line when the port is unset."""
        keys, self.keys = os.pipe()
        self.addCleanup(os.close, self.keys)
        argv = [runner_path(DOOR), "--door", door or DOOR, "--handoff", self.handoff, "--log", self.log,
                self.board, "1", "--"] + ARGS
        try:
            runner = subprocess.Popen(argv, env=door_environment(**settings), stdin=keys,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                      preexec_fn=preexec_fn, pass_fds=pass_fds)
        finally:
            os.close(keys)
        self.addCleanup(runner.stdout.close)
        return runner

    def start_handing_over(self, door, boards_end):
        """The runner with `boards_end` of the caller's connection handed over as fd:N; the
        board's own copy is closed, so the runner's end of the call ends the connection."""
        runner = self.start(door, pass_fds=(boards_end.fileno(),), QUORVEL_COM1="fd:%d" % boards_end.fileno())
        boards_end.close()
        return runner

    def test_a_killed_runner_takes_its_door_and_target_with_it(self):
        write_target(self.handoff, "sleeper", "printf 'ready\\r\\n'\nexec sleep 300\n")
        cases = [
            # (what runs when the runner is killed, the door, what it shows once it waits, how
            # long it then waits before the kill)
            # The door notices a lost carrier at its next watch tick, two seconds after the one
            # before: killed as its menu shows, that tick would be almost two seconds away, at
            # the edge of the bound its supervisor gives it. A second later it is one second
            # away, as it is on average.
            ("the door at its menu", DOOR, LAST_MENU_LINE, 1.0),
            ("the target", self.fake_door("printf 'CALL SLEEPER\\r\\n' > CORREO.BAT\n"), b"ready", 0),
        ]
        for what, door, waiting, pause in cases:
            with self.subTest(what):
                runner = self.start(door)
                self.assertIn(waiting, read_until(runner.stdout.fileno(), waiting, WAIT).data)
                time.sleep(pause)
                child = children(runner.pid)[0]
                self.leftovers.append(child)
                runner.kill()
                runner.wait()
                # The node stays held while anything of the run lives: no next runner can
                # take it and meet what the orphan does.
                # (A child that has begun to exit has let its descriptors go, the lock with
                # them, a moment before its end is reported.)
                held = node_is_held(self.node)
                if not held and not exiting(child):
                    self.assertTrue(wait_for_end(child, 0), "%s lives on and the node is free" % what)
                self.assertTrue(wait_for_end(child, WAIT), "%s outlived its runner" % what)
                self.assertFalse(node_is_held(self.node))
                if door == DOOR:
                    # It ended through its carrier-loss path.
                    self.assertEqual(read_hand_off(self.node), AFTER_CALL)

    def test_a_hang_up_before_the_door_started(self):
        # The caller is gone before there is a door: the run ends as the door would have ended
        # it, with the after-call command written and carried out, and no door is started.
        door = self.fake_door("touch RAN\n")
        short = b"Four\r\n38400\r\nN\r\nvalues\r\n"
        cases = [
            # (signal, QUORVEL.CFG, CORREO.BAT, status, the caller got the goodbye)
            (signal.SIGHUP, CFG, AFTER_CALL, CARRIER_LOST, True),
            (signal.SIGTERM, CFG, AFTER_CALL, CARRIER_LOST, True),
            # Fewer than five values: the door writes an empty line, which maps to nothing.
            (signal.SIGHUP, short, b"\r\n", UNMAPPABLE, False),
        ]
        for number, cfg, hand_off, status, goodbye in cases:
            with self.subTest(signal=number, cfg=cfg):
                with open(os.path.join(self.board, "QUORVEL.CFG"), "wb") as f:
                    f.write(cfg)
                runner = self.start(door, preexec_fn=with_signal_pending(number))
                out = read_until(runner.stdout.fileno(), None, WAIT).data
                self.assertEqual(runner.wait(WAIT), status, self.logged())
                self.assertFalse(os.path.exists(os.path.join(self.node, "RAN")), "a door was started")
                self.assertEqual(read_hand_off(self.node), hand_off)
                self.assertEqual(GOODBYE in out, goodbye, out)
                self.assertIn(b"hung up before the door started", self.logged())

    def test_a_hang_up_the_door_did_not_answer_reaches_the_target(self):
        # The door had taken its key when the board's signal came, and ends with the entry's
        # line: the target is told of the hang-up the moment it starts. A door that answered
        # with the after-call command (and says so in its events) has carried the hang-up
        # out; its target runs untold. A door that tells nothing is taken as having kept the
        # line, whatever line it left.
        write_target(self.handoff, "sleeper", "exec sleep 30\n")
        # The after-call target lives long enough for a hang-up passed on at its start to
        # reach it, and ends by itself soon when none does.
        write_target(self.handoff, "goodbye", "exec sleep 3\n")
        kept = "hand-off-written\\nexit keep-line\\n"
        logged_off = "hand-off-written\\nexit hang-up\\n"
        cases = [
            # (the door's hand-off line, its events, signal, status, what the log says of the target)
            (b"CALL SLEEPER", kept, signal.SIGHUP, TARGET_FAILED, b"ended with signal Hangup"),
            (b"CALL SLEEPER", kept, signal.SIGTERM, TARGET_FAILED, b"ended with signal Terminated"),
            (b"CALL GOODBYE", logged_off, signal.SIGHUP, LOGGED_OFF, b"ended with status 0"),
            (b"CALL GOODBYE", None, signal.SIGHUP, TARGET_FAILED, b"ended with signal Hangup"),
        ]
        for line, events, number, status, logged in cases:
            with self.subTest(line=line, events=events, signal=number):
                told = "printf '%s' >&\"$QUORVEL_EVENTS_FD\"\n" % events if events else ""
                door = self.fake_door("trap '' HUP TERM\nprintf '%s\\r\\n' > CORREO.BAT\n%skill -%d $runner\nsleep 0.5\n%s"
                                      % (line.decode(), FIND_THE_RUNNER, number, told))
                runner = self.start(door)
                read_until(runner.stdout.fileno(), None, WAIT)
                self.assertEqual(runner.wait(WAIT), status, self.logged())
                self.assertIn(logged, self.logged().splitlines()[-1])

    def test_a_target_hears_the_hang_up_when_the_board_started_the_runner_with_it_blocked(self):
        # A board starts the runner with SIGHUP and SIGTERM blocked, as quorvel-node(1) advises
        # for its first moments: the target still starts with both let through, so the hang-up
        # the runner passes on ends it at once, not with a kill 5 s later.
        write_target(self.handoff, "sleeper", "printf 'ready\\r\\n'\nexec sleep 30\n")
        door = self.fake_door("printf 'CALL SLEEPER\\r\\n' > CORREO.BAT\n"
                              "printf 'hand-off-written\\nexit keep-line\\n' >&\"$QUORVEL_EVENTS_FD\"\n")

        def blocked():
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGHUP, signal.SIGTERM})

        runner = self.start(door, preexec_fn=blocked)
        self.assertIn(b"ready", read_until(runner.stdout.fileno(), b"ready", WAIT).data)
        runner.send_signal(signal.SIGHUP)
        self.assertEqual(runner.wait(WAIT), TARGET_FAILED, self.logged())
        self.assertIn(b"ended with signal Hangup", self.logged().splitlines()[-1])

    def test_a_hang_up_while_the_after_call_target_runs_is_not_its(self):
        # A board sends its SIGHUP when it sees the line drop, as it does just after the door
        # hangs up on a caller who logged off: the after-call target runs for a caller who has
        # left and ends as it would have without the signal.
        write_target(self.handoff, "goodbye", "printf 'noting the call\\r\\n'\nsleep 1\nprintf 'noted\\r\\n'\n")
        runner = self.start()
        out = runner.stdout.fileno()
        self.assertIn(LAST_MENU_LINE, read_until(out, LAST_MENU_LINE, WAIT).data)
        os.write(self.keys, b"5")
        self.assertIn(b"noting the call", read_until(out, b"noting the call", WAIT).data)
        runner.send_signal(signal.SIGHUP)
        self.assertIn(b"noted", read_until(out, None, WAIT).data)
        self.assertEqual(runner.wait(WAIT), LOGGED_OFF, self.logged())
        self.assertIn(b"goodbye\", which ended with status 0", self.logged().splitlines()[-1])

    def test_what_a_target_leaves_ends_with_the_run(self):
        cases = [
            # (the target, the board's signal once it is ready, status, logged)
            ("setsid sleep 300 &\nprintf 'ready\\r\\n'\n", None, TARGET_ENDED, b"ended with status 0"),
            # Ignoring SIGTERM, as its child does: both are killed 5 s after the signal.
            ("trap '' TERM\nsleep 300 &\nprintf 'ready\\r\\n'\nwait\n", signal.SIGTERM, TARGET_FAILED,
             b"had not ended 5 s after the board's signal: killed"),
        ]
        door = self.fake_door("printf 'CALL LEAVER\\r\\n' > CORREO.BAT\n")
        for body, number, status, logged in cases:
            with self.subTest(target=body):
                write_target(self.handoff, "leaver", body)
                boards_end, caller = loopback_connection()
                with boards_end, caller:
                    runner = self.start_handing_over(door, boards_end)
                    self.assertIn(b"ready", read_until(caller, b"ready", WAIT).data)
                    if number is not None:
                        runner.send_signal(number)
                    self.assertEqual(runner.wait(WAIT), status, self.logged())
                    left, held = processes_in(self.node), node_is_held(self.node)
                    closed = read_until(caller, None, 5).ended
                    end_processes(left)
                # Nothing of the run is left in the node, which is free, and the caller's line
                # is closed.
                self.assertEqual(left, [])
                self.assertFalse(held)
                self.assertTrue(closed, "the caller's line stays open")
                self.assertIn(logged, self.logged())

    def test_a_runner_that_dies_ends_its_call_whole(self):
        # Killed, or ended by a signal it leaves at its default action, the runner takes all
        # of its call with it: the target, the child the target started in a session of its
        # own (which ignores SIGTERM, as the target made it) and what watched over them.
        # None of them is left 2 s later, the caller's line is closed and the node free.
        write_target(self.handoff, "parent", "trap '' TERM\nsetsid sleep 300 &\nprintf 'ready\\r\\n'\nwait\n")
        door = self.fake_door("printf 'CALL PARENT\\r\\n' > CORREO.BAT\n")
        for number in (signal.SIGKILL, signal.SIGUSR1, signal.SIGALRM):
            with self.subTest(signal=signal.Signals(number).name):
                boards_end, caller = loopback_connection()
                with boards_end, caller:
                    runner = self.start_handing_over(door, boards_end)
                    self.assertIn(b"ready", read_until(caller, b"ready", WAIT).data)
                    call = descendants_by_scan(runner.pid)
                    self.leftovers += call
                    ends = open_ends(call)
                    runner.send_signal(number)
                    self.assertEqual(runner.wait(WAIT), -number)
                    living = wait_for_ends(ends, RUNNER_GONE_LIMIT)
                    closed = read_until(caller, None, 0).ended
                    left = processes_in(self.node)
                    held = node_is_held(self.node)
                self.assertEqual(living, [], "the call outlived its runner")
                self.assertEqual(left, [])
                self.assertTrue(closed, "the caller's line stays open")
                self.assertFalse(held)

    def test_the_boards_socket_gets_its_flags_back(self):
        # A board whose sockets do not block hands one over: it has it back as it was after the
        # call, although the target, or the caller's one line, had it blocking.
        write_target(self.handoff, "lister", "printf 'listed\\r\\n'\n")
        kept_line = "printf 'exit keep-line\\n' >&$QUORVEL_EVENTS_FD\n"
        cases = [
            # (the door, the lines it is tried on, status)
            ("printf 'CALL LISTER\\r\\n' > CORREO.BAT\n", ("fd",), TARGET_ENDED),
            # the caller's one line for a missing target
            ("printf 'CALL MISSING\\r\\n' > CORREO.BAT\n" + kept_line, ("fd", "stdio"), NO_TARGET),
        ]
        for body, lines, status in cases:
            for line in lines:
                with self.subTest(door=body, line=line):
                    door = self.fake_door(body)
                    boards_end, caller = loopback_connection()
                    with boards_end, caller:
                        boards_end.setblocking(False)
                        fd = boards_end.fileno()
                        if line == "fd":
                            runner = self.start(door, pass_fds=(fd,), QUORVEL_COM1="fd:%d" % fd)
                            runner.stdout.close()
                        else:
                            argv = [runner_path(DOOR), "--door", door, "--handoff", self.handoff, "--log", self.log,
                                    self.board, "1", "--"] + ARGS
                            runner = subprocess.Popen(argv, env=door_environment(), stdin=fd, stdout=fd,
                                                      stderr=subprocess.DEVNULL)
                        self.assertEqual(runner.wait(WAIT), status, self.logged())
                        flags = fcntl.fcntl(fd, fcntl.F_GETFL)
                    self.assertTrue(flags & os.O_NONBLOCK, "the board's socket was left blocking")

    def test_copies_a_killed_runner_left_are_removed_by_the_next_run(self):
        # A runner killed while it copies a board file into the node leaves its copy under
        # its temporary name: the node's next run removes it, and only what is of that kind.
        with open(os.path.join(self.board, "Z.TXT"), "wb") as big:
            big.truncate(64 * 1024 * 1024)
        door = self.fake_door("exit 0\n")
        runner = self.start(door)
        copies = []
        while not copies and runner.poll() is None:
            if os.path.isdir(self.node):
                copies = [name for name in os.listdir(self.node) if name.startswith(".copy-")]
        runner.kill()
        runner.wait()
        self.assertNotEqual(copies, [], "the runner ended before a copy was seen")
        self.assertNotEqual([name for name in os.listdir(self.node) if name.startswith(".copy-")], [])
        others = [".copy-x-BBS.MNU", ".copy-12-NOTES.DOC", ".copy--1.TXT", "my.copy-1-1.TXT", ".copy-7-"]
        for name in others:
            open(os.path.join(self.node, name), "w").close()
        os.mkdir(os.path.join(self.node, ".copy-8-2.TXT"))
        os.remove(os.path.join(self.board, "Z.TXT"))
        self.assertEqual(self.start(door).wait(WAIT), NO_HAND_OFF, self.logged())
        self.assertEqual(sorted(name for name in os.listdir(self.node) if "copy-" in name),
                         sorted(others + [".copy-8-2.TXT"]))


if __name__ == "__main__":
    DOOR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
