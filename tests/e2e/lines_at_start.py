#!/usr/bin/env python3
"""Runs the real quorvel binary with a line as the board leaves it when the door starts.

Input already waiting on the line (a key the caller typed while the board started the door,
the line end of the board's own prompt) is not the caller's answer: it is dropped when the
door opens its port, on every kind of binding, so the door shows its menu and takes the key
sent after it. A binding of the door's port that cannot be opened ends the run as a start-up
failure does: one line on standard error, the after-call command in CORREO.BAT, status 0,
nothing shown and no wait for a key. One of another port leaves that port without a UART, with
a warning in the run log, and the call goes on."""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import tty
import unittest

from door_e2e import AFTER_CALL, DISPLAY, EARLIER, HAND_OFF, LAST_MENU_LINE, SANITIZED, WAIT
from door_launcher import OPEN, Door
from reading import read_until
from telnet import DONT, IAC, NAWS, OFFERS, TTYPE, WILL

QUORVEL = None  # path of the binary, from the command line

# What a line may hold before the door opens its port: a key that would hand the caller to
# the after-call command, and a line end that would name the command file "\r.TXT".
EARLY_KEY = b"4"
EARLY_LINE_END = b"\r\n"
# The caller's real answer, sent once the menu is there, and what it leaves in CORREO.BAT.
CHOICE = b"1"
CHOSEN = HAND_OFF[CHOICE]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until_stopped(pid):
    """Waits until process `pid` is stopped (state T in /proc)."""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        with open("/proc/%d/stat" % pid) as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "T":
                return
        time.sleep(0.01)
    raise AssertionError("the door did not stop")


def strace_can_delay():
    """True when strace can run a program here and delay its system calls."""
    try:
        return subprocess.run(["strace", "-qq", "-o", "/dev/null", "-e", "trace=none", "true"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        return False


def held_in_connect(argv):
    """`argv` under strace, which holds the door half a second in its connect(2): the board
    accepts and sends meanwhile, so its bytes wait on the line before the door goes on."""
    return ["strace", "-qq", "-o", "/dev/null", "-e", "trace=connect",
            "-e", "inject=connect:delay_exit=500000"] + untraceable_checks_off() + ["--"] + argv


def untraceable_checks_off():
    """strace's settings that turn off the leak check of a sanitized build, which cannot run
    in a traced process and would end the door with status 1 instead."""
    if not SANITIZED:
        return []
    return ["-E", "ASAN_OPTIONS=%s:detect_leaks=0" % os.environ.get("ASAN_OPTIONS", "")]


class EarlyInputIsDropped(unittest.TestCase):
    def assert_choice_taken(self, result):
        self.assertEqual(result.status, 0, result.errors)
        self.assertEqual(result.errors, b"")
        self.assertEqual(result.correo, CHOSEN)

    def test_socket_handed_over(self):
        # The board's telnet command goes the way of the data before it: dropped.
        for binding, early in [("fd", bytes([IAC, WILL, TTYPE]) + EARLY_KEY),
                               ("fd,raw", EARLY_LINE_END)]:
            with self.subTest(binding=binding), \
                    Door(QUORVEL, binding=binding,
                         before_start=lambda door: door.caller.sendall(early)) as door:
                self.assertEqual(door.expect(LAST_MENU_LINE), DISPLAY)
                door.send(CHOICE)
                self.assert_choice_taken(door.finish())

    @unittest.skipUnless(strace_can_delay(), "needs strace")
    def test_door_that_connects_to_its_board(self):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            listener.settimeout(WAIT)
            binding = "connect:127.0.0.1:%d,raw" % listener.getsockname()[1]
            with Door(QUORVEL, binding=binding, wrap=held_in_connect) as door:
                connection, _ = listener.accept()
                with connection:
                    # What the caller typed while the board started the door, passed on.
                    connection.sendall(EARLY_KEY + EARLY_LINE_END)
                    self.assertEqual(read_until(connection, LAST_MENU_LINE).data, DISPLAY)
                    connection.sendall(CHOICE)
                    self.assert_choice_taken(door.finish())

    def test_caller_of_a_listening_door(self):
        with Door(QUORVEL, binding="listen:127.0.0.1:0") as door:
            port = door.listening_port()
            # Stopped, the door cannot take the connection before the caller's first bytes are
            # on it: a request of its own, then data.
            os.kill(door.pid, signal.SIGSTOP)
            wait_until_stopped(door.pid)
            door.caller = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
            door.send(bytes([IAC, WILL, NAWS]) + EARLY_KEY + EARLY_LINE_END)
            os.kill(door.pid, signal.SIGCONT)
            # The door still negotiates: its offers, and the refusal of the caller's request
            # that came with the dropped data.
            self.assertEqual(door.expect(LAST_MENU_LINE), OFFERS + bytes([IAC, DONT, NAWS]) + DISPLAY)
            door.send(CHOICE)
            self.assert_choice_taken(door.finish())

    def test_caller_on_standard_input_and_output(self):
        with Door(QUORVEL, binding="stdio", keys=OPEN,
                  before_start=lambda door: door.type(EARLY_KEY + EARLY_LINE_END)) as door:
            door.read_local_until(LAST_MENU_LINE)
            door.type(CHOICE)
            result = door.finish()
        self.assert_choice_taken(result)
        self.assertEqual(result.local, DISPLAY)

    def test_caller_on_a_terminal_line(self):
        # One side of a pseudo-terminal is the line, held open by the test as a board holds
        # its modem device; the caller types on the other.
        caller, line = os.openpty()
        try:
            tty.setraw(line)
            os.write(caller, EARLY_LINE_END + EARLY_KEY)
            with Door(QUORVEL, binding="tty:" + os.ttyname(line)) as door:
                got = read_until(caller, LAST_MENU_LINE).data
                self.assertTrue(got.endswith(DISPLAY), got)
                os.write(caller, CHOICE)
                self.assert_choice_taken(door.finish())
        finally:
            os.close(caller)
            os.close(line)


class BindingsThatCannotBeOpened(unittest.TestCase):
    def test_each_ends_as_a_start_up_failure(self):
        refused = free_port()
        work = tempfile.mkdtemp(prefix="quorvel-lines-")
        missing = os.path.join(work, "no-such-tty")
        with socket.socket() as busy:
            busy.bind(("127.0.0.1", 0))
            busy.listen(1)
            taken = busy.getsockname()[1]
            cases = [
                # (the settings, how the one line on standard error starts)
                ({"QUORVEL_COM1": "bogus"}, 'QUORVEL_COM1="bogus" is not a line binding'),
                ({"QUORVEL_COM1": "listen:nowhere"}, 'QUORVEL_COM1="listen:nowhere" is not a line binding'),
                ({"QUORVEL_COM1": "connect:127.0.0.1:%d" % refused},
                 'QUORVEL_COM1: cannot connect to "127.0.0.1:%d": Connection refused' % refused),
                ({"QUORVEL_COM1": "tty:" + missing},
                 'QUORVEL_COM1: cannot open "%s": No such file or directory' % missing),
                ({"QUORVEL_COM1": "fd:77"}, "QUORVEL_COM1: descriptor 77 is not open"),
                ({"QUORVEL_COM1": "fd:0"}, "QUORVEL_COM1: descriptor 0 is not a socket"),
                ({"QUORVEL_COM1": "listen:127.0.0.1:%d" % taken},
                 'QUORVEL_COM1: cannot listen on "127.0.0.1:%d": Address already in use' % taken),
            ]
            for settings, reason in cases:
                # Standard input is a pipe nobody writes to: a key wait would never end.
                with self.subTest(settings=settings), \
                        Door(QUORVEL, binding=None, settings=settings, keys=OPEN,
                             files={"CORREO.BAT": EARLIER}) as door:
                    result = door.finish()
                    self.assertEqual(result.status, 0)
                    errors = result.errors.decode()
                    self.assertTrue(errors.startswith("quorvel: %s" % reason), errors)
                    self.assertEqual(errors.count("\n"), 1, errors)
                    self.assertEqual(result.correo, AFTER_CALL)
                    # Neither the welcome nor a report nor the invalid-port message.
                    self.assertEqual(result.local, b"")
        os.rmdir(work)


class BindingsOfOtherPorts(unittest.TestCase):
    def test_a_port_the_call_does_not_use_does_not_decide_it(self):
        work = tempfile.mkdtemp(prefix="quorvel-lines-")
        missing = os.path.join(work, "no-such-tty")
        refused = free_port()
        no_uart = "; COM2 has no UART in this run (only the door's port decides it)"
        cases = [
            # (the setting of COM2, the warning the run log gets)
            ("tty:" + missing, 'QUORVEL_COM2: cannot open "%s": No such file or directory' % missing + no_uart),
            ("connect:127.0.0.1:%d" % refused,
             'QUORVEL_COM2: cannot connect to "127.0.0.1:%d": Connection refused' % refused + no_uart),
            ("fd:77", "QUORVEL_COM2: descriptor 77 is not open" + no_uart),
            ("bogus", 'QUORVEL_COM2="bogus" is not a line binding; accepted forms are "none" (or unset), "local", '
                      '"tty:PATH", "listen:HOST:PORT", "connect:HOST:PORT", "fd:N" (these three may end in ",raw") '
                      'and "stdio" (these four may end in ",utf8")' + no_uart),
        ]
        for value, warning in cases:
            log = os.path.join(work, "run.log")
            with self.subTest(value=value), \
                    Door(QUORVEL, keys=CHOICE, settings={"QUORVEL_COM2": value, "QUORVEL_LOG": log}) as door:
                result = door.finish()
                self.assertEqual((result.status, result.errors, result.correo), (0, b"", CHOSEN))
                self.assertTrue(result.local.startswith(DISPLAY), result.local)
                with open(log, encoding="utf-8") as f:
                    block = [line.split(" ", 1)[1] for line in f.read().splitlines()]
                os.remove(log)
                # After the ports' settings, before the port is opened.
                self.assertEqual(block[3].split(" ")[:3], ["ports", "COM1=local", "COM2=" + value])
                self.assertEqual(block[4:6], ["warning: " + warning,
                                              "port COM1 at 2400 bits per second: result 0, installed"])
        os.rmdir(work)


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
