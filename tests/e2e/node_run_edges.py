#!/usr/bin/env python3
"""The edges of a node's run, with the real runner, and the real door where it shows the
fault: a runner killed while its door or its target runs, a hang-up that comes before the
door started and one the door did not answer, and what a target leaves behind when it ends
or is killed."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from door_e2e import (AFTER_CALL, ARGS, CFG, LAST_MENU_LINE, WAIT, door_environment, read_file,  # noqa: E402
                      read_hand_off)
from door_launcher import loopback_connection, new_board  # noqa: E402
from node_board import GOODBYE, make_handoff, runner_path, write_target  # noqa: E402
from reading import read_until  # noqa: E402
from run_processes import children, end_processes, exiting, node_is_held, processes_in, wait_for_end  # noqa: E402

DOOR = None
# Runner statuses (quorvel-node(1)).
TARGET_ENDED, TARGET_FAILED, UNMAPPABLE, LOGGED_OFF, CARRIER_LOST = 0, 1, 7, 10, 11


def with_signal_pending(number):
    """A preexec_fn: the runner starts with `number` blocked and pending, as if the board's
    signal had come before the runner's first instruction."""
    def pending():
        signal.pthread_sigmask(signal.SIG_BLOCK, {number})
        os.kill(os.getpid(), number)
    return pending


class RunEdges(unittest.TestCase):
    def setUp(self):
        self.board = new_board()
        self.handoff = make_handoff()
        self.doors = tempfile.mkdtemp(prefix="quorvel-doors-")
        self.node = os.path.join(self.board, "nodes", "1")
        self.log = os.path.join(self.board, "node.log")
        self.leftovers = []

    def tearDown(self):
        end_processes(self.leftovers + processes_in(self.board))
        for path in (self.board, self.handoff, self.doors):
            shutil.rmtree(path, ignore_errors=True)

    def logged(self):
        return read_file(self.log) or b""

    def fake_door(self, body):
        write_target(self.doors, "door", body)
        return os.path.join(self.doors, "door")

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

    def test_a_killed_runner_takes_its_door_and_target_with_it(self):
        write_target(self.handoff, "sleeper", "printf 'ready\\r\\n'\nexec sleep 300\n")
        cases = [
            # (what runs when the runner is killed, the door, what it shows once it waits)
            ("the door at its menu", DOOR, LAST_MENU_LINE),
            ("the target", self.fake_door("printf 'CALL SLEEPER\\r\\n' > CORREO.BAT\n"), b"ready"),
        ]
        for what, door, waiting in cases:
            with self.subTest(what):
                runner = self.start(door)
                self.assertIn(waiting, read_until(runner.stdout.fileno(), waiting, WAIT).data)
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
        # with the after-call command has carried the hang-up out; its target runs untold.
        write_target(self.handoff, "sleeper", "exec sleep 30\n")
        cases = [
            # (the door's hand-off line, signal, status, what the log says of the target)
            (b"CALL SLEEPER", signal.SIGHUP, TARGET_FAILED, b"ended with signal Hangup"),
            (b"CALL SLEEPER", signal.SIGTERM, TARGET_FAILED, b"ended with signal Terminated"),
            (b"CALL GOODBYE", signal.SIGHUP, TARGET_ENDED, b"ended with status 0"),
        ]
        for line, number, status, logged in cases:
            with self.subTest(line=line, signal=number):
                door = self.fake_door("trap '' HUP TERM\nprintf '%s\\r\\n' > CORREO.BAT\n"
                                      "kill -%d $PPID\nsleep 0.5\n" % (line.decode(), number))
                runner = self.start(door)
                read_until(runner.stdout.fileno(), None, WAIT)
                self.assertEqual(runner.wait(WAIT), status, self.logged())
                self.assertIn(logged, self.logged().splitlines()[-1])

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
                    runner = self.start(door, pass_fds=(boards_end.fileno(),),
                                        QUORVEL_COM1="fd:%d" % boards_end.fileno())
                    boards_end.close()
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


if __name__ == "__main__":
    DOOR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
