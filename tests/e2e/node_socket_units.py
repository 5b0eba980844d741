#!/usr/bin/env python3
"""The sample socket-unit pair in examples/systemd, started by hand as the service manager
would: a listening socket accepts the caller and the service's command line runs with the
connection as descriptor 3 (fd:3), or as standard input and output (stdio)."""

import os
import shlex
import shutil
import socket
import subprocess
import sys
import unittest

from door_e2e import AFTER_CALL, SAMPLE_BOARD, WAIT, door_environment, read_file
from door_launcher import new_board
from node_board import GREETINGS, TelnetCaller, make_handoff, runner_path

DOOR = None
UNITS = os.path.join(os.path.dirname(SAMPLE_BOARD), "systemd")
LAST_MENU_LINE = b"Log off and hang up"
# Runner statuses (quorvel-node(1)).
TARGET_ENDED, LOGGED_OFF = 0, 10


def service_command():
    """The ExecStart words and the Environment settings of the sample service."""
    argv, env = None, {}
    with open(os.path.join(UNITS, "quorvel-node@.service")) as unit:
        for line in unit:
            key, _, value = line.strip().partition("=")
            if key == "ExecStart":
                argv = shlex.split(value)
            elif key == "Environment":
                name, _, setting = value.partition("=")
                env[name] = setting
    return argv, env


class SocketUnit(unittest.TestCase):
    def setUp(self):
        self.board = new_board()
        self.handoff = make_handoff()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)

    def tearDown(self):
        self.listener.close()
        shutil.rmtree(self.board, ignore_errors=True)
        shutil.rmtree(self.handoff, ignore_errors=True)

    def start_service(self, as_stdio):
        """Accepts the next caller and starts the service for it; gives the process."""
        argv, env = service_command()
        # The unit's paths made this test's own: the runner, the hand-off directory, the
        # node directories and the log (the service's state and logs directories), and
        # the board.
        argv = [runner_path(DOOR), "--door", DOOR] + argv[1:]
        argv = [{"/srv/bbs/handoff": self.handoff, "/srv/bbs/board": self.board,
                 "/var/lib/quorvel/nodes": os.path.join(self.board, "nodes"),
                 "/var/log/quorvel/node.log": os.path.join(self.board, "node.log")}.get(a, a) for a in argv]
        # A path of the unit left unmapped would have the test write on the machine itself.
        own = (self.board, self.handoff)
        self.assertEqual([a for a in argv[3:] if a.startswith("/") and not a.startswith(own)], [])
        if as_stdio:
            env["QUORVEL_COM1"] = "stdio"
        connection, _ = self.listener.accept()
        with connection:
            if as_stdio:
                process = subprocess.Popen(argv, env=door_environment(**env), stdin=connection,
                                           stdout=connection, stderr=subprocess.PIPE)
            else:
                # The connection becomes descriptor 3 in the service only.
                fd = connection.fileno()
                process = subprocess.Popen(argv, env=door_environment(**env), stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                           pass_fds=(3, fd), preexec_fn=lambda: os.dup2(fd, 3))
        return process

    def test_keys_over_the_socket(self):
        for as_stdio in (False, True):
            for key, greeting, status in (("2", GREETINGS["2"], TARGET_ENDED), ("5", None, LOGGED_OFF)):
                with self.subTest(stdio=as_stdio, key=key):
                    caller = TelnetCaller(self.listener.getsockname()[1])
                    process = self.start_service(as_stdio)
                    self.assertIn(LAST_MENU_LINE, caller.read_until(LAST_MENU_LINE))
                    caller.send(key.encode())
                    if greeting:
                        self.assertIn(greeting, caller.read_until(greeting))
                    self.assertTrue(caller.wait_for_end(), "the caller was never hung up")
                    _, err = process.communicate(timeout=WAIT)
                    caller.hang_up()
                    self.assertEqual(process.returncode, status, err)
                    if not greeting:
                        self.assertEqual(read_file(os.path.join(self.board, "nodes", "1", "CORREO.BAT")),
                                         AFTER_CALL)
                        self.assertNotIn(GREETINGS["2"], caller.received)

    def test_callers_at_once_take_free_nodes_of_the_pool(self):
        callers, processes = [], []
        for _ in range(2):
            callers.append(TelnetCaller(self.listener.getsockname()[1]))
            processes.append(self.start_service(False))
            self.assertIn(LAST_MENU_LINE, callers[-1].read_until(LAST_MENU_LINE))
        for caller, key in zip(callers, "12"):
            caller.send(key.encode())
        for caller, process, key in zip(callers, processes, "12"):
            self.assertIn(GREETINGS[key], caller.read_until(GREETINGS[key]))
            self.assertTrue(caller.wait_for_end())
            process.communicate(timeout=WAIT)
            caller.hang_up()
        hand_offs = sorted(read_file(os.path.join(self.board, "nodes", n, "CORREO.BAT")) for n in "12")
        self.assertEqual(hand_offs, [b"CALL MAILNET 38400 1 AAA BBB\r\n", b"CALL SISTER 38400 1 AAA BBB\r\n"])


if __name__ == "__main__":
    DOOR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
