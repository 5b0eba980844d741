#!/usr/bin/env python3
"""Runs the real quorvel binary with COM1 bound to sockets and real callers: the telnet
client (driven by expect) against a listen: binding, plain sockets for the exact bytes and
the negotiation, and an inherited socket handed over by socat or by this script acting as
the board. Checks CORREO.BAT, the local screen (standard output) and when the connection
ends for each way out of the door."""

import os
import select
import shutil
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from door_e2e import (ARGS, CARRIER_LOST, CARRIER_NOTICE_LIMIT, WAIT, WELCOME, copy_sample_board,
                      door_environment, listening_port, read_file, receive_until, sample_menu,
                      wait_for_end)

QUORVEL = None  # path of the binary, from the command line
MENU = sample_menu()
LAST_MENU_LINE = b"5  Log off and hang up\r\n"
IAC, WILL, WONT, DO, DONT = 255, 251, 252, 253, 254
ECHO, SGA, BINARY, TTYPE = 1, 3, 0, 24
OFFERS = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY])


def command(name):
    return shutil.which(name)


class Door:
    """The door in a fresh copy of the sample board, with COM1 bound as given."""

    def __init__(self, binding, pass_fds=(), wrap=None):
        self.board = copy_sample_board("quorvel-lines-")
        env = door_environment(QUORVEL_COM1=binding)
        argv = [QUORVEL] + ARGS
        if wrap:
            argv = wrap(argv)
        self.process = subprocess.Popen(argv, cwd=self.board, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        pass_fds=pass_fds)

    def listening_port(self):
        """The port named by the door's 'waiting for a caller' line."""
        return listening_port(self.process)

    def finish(self):
        """Waits for the end; gives (status, standard output, CORREO.BAT or None)."""
        out, _ = self.process.communicate(timeout=WAIT)
        path = os.path.join(self.board, "CORREO.BAT")
        correo = read_file(path)
        shutil.rmtree(self.board, ignore_errors=True)
        return self.process.returncode, out, correo


def read_until(sock, marker, limit=WAIT):
    """Reads from `sock` until `marker` has come (or the end, or the limit)."""
    return receive_until(sock, marker, limit=limit)


def still_up(sock):
    """True when the connection has neither data nor its end waiting."""
    ready, _, _ = select.select([sock], [], [], 0.2)
    return not ready


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ListenBinding(unittest.TestCase):
    def connect(self, door):
        return socket.create_connection(("127.0.0.1", door.listening_port()), timeout=WAIT)

    @unittest.skipUnless(command("expect") and command("telnet"), "needs expect and telnet")
    def test_telnet_client_picks_an_entry_with_one_key(self):
        door = Door("listen:127.0.0.1:0")
        port = door.listening_port()
        # One key and no Enter: the client must be in character mode for the door to see it.
        script = """
            set timeout %d
            spawn telnet 127.0.0.1 %d
            expect {
              "Log off and hang up" {}
              timeout { exit 2 }
            }
            send "3"
            expect {
              "Connection closed by foreign host" { exit 0 }
              eof { exit 0 }
              timeout { exit 3 }
            }
        """ % (WAIT, port)
        caller = subprocess.run(["expect", "-c", script], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=WAIT * 2)
        status, out, correo = door.finish()
        self.assertEqual(caller.returncode, 0, caller.stdout.decode(errors="replace"))
        self.assertIn(b"Welcome to Quorvel", caller.stdout)
        self.assertEqual(status, 0)
        self.assertEqual(correo, b"CALL GAMES 2400 1 AAA BBB\r\n")
        self.assertEqual(out, WELCOME + MENU)

    def test_negotiation_seen_by_the_client(self):
        door = Door("listen:127.0.0.1:0")
        with self.connect(door) as caller:
            got = read_until(caller, LAST_MENU_LINE)
            self.assertEqual(got, OFFERS + WELCOME + MENU)
            # The client agrees, and offers a terminal type, which is refused; its own
            # binary and suppress-go-ahead are accepted.
            caller.sendall(bytes([IAC, DO, ECHO, IAC, DO, SGA, IAC, DO, BINARY, IAC, WILL, BINARY,
                                  IAC, WILL, TTYPE, IAC, WILL, SGA]))
            answer = read_until(caller, bytes([IAC, DO, SGA]), limit=5)
            self.assertEqual(answer, bytes([IAC, DONT, TTYPE, IAC, DO, SGA]))
            # A command split across two packets, then the choice.
            caller.sendall(bytes([IAC, DO]))
            time.sleep(0.05)
            caller.sendall(bytes([ECHO]) + b"2")
            _, ended = wait_for_end(caller)
            self.assertTrue(ended)
        status, out, correo = door.finish()
        self.assertEqual(status, 0)
        self.assertEqual(correo, b"CALL SISTER 2400 1 AAA BBB\r\n")

    def test_raw_socket_gets_the_exact_bytes(self):
        door = Door("listen:127.0.0.1:0,raw")
        with self.connect(door) as caller:
            self.assertEqual(read_until(caller, LAST_MENU_LINE), WELCOME + MENU)
            caller.sendall(b"1")
            rest, ended = wait_for_end(caller)
            self.assertEqual((rest, ended), (b"", True))
        status, _, correo = door.finish()
        self.assertEqual((status, correo), (0, b"CALL MAILNET 2400 1 AAA BBB\r\n"))

    def test_caller_who_hangs_up_while_the_menu_waits(self):
        door = Door("listen:127.0.0.1:0")
        with self.connect(door) as caller:
            read_until(caller, LAST_MENU_LINE)
        hung_up = time.monotonic()
        status, out, correo = door.finish()
        self.assertLess(time.monotonic() - hung_up, CARRIER_NOTICE_LIMIT)
        self.assertEqual(status, 0)
        self.assertTrue(out.endswith(CARRIER_LOST), out)
        self.assertEqual(correo, b"CALL GOODBYE\r\n")

    def test_hang_up_signal_ends_the_call(self):
        door = Door("listen:127.0.0.1:0")
        with self.connect(door) as caller:
            read_until(caller, LAST_MENU_LINE)
            door.process.terminate()
            _, ended = wait_for_end(caller)
            self.assertTrue(ended)
        status, out, correo = door.finish()
        self.assertEqual(status, 0)
        self.assertTrue(out.endswith(CARRIER_LOST), out)
        self.assertEqual(correo, b"CALL GOODBYE\r\n")

    def test_bad_bindings_are_reported_and_the_door_does_not_run(self):
        with socket.socket() as busy:
            busy.bind(("127.0.0.1", 0))
            busy.listen(1)
            port = busy.getsockname()[1]
            for binding, reason in [
                ("listen:127.0.0.1:%d" % port, 'QUORVEL_COM1: cannot listen on "127.0.0.1:%d"' % port),
                ("fd:0", "QUORVEL_COM1: descriptor 0 is not a socket"),
                ("listen:nowhere", 'QUORVEL_COM1="listen:nowhere" is not a line binding'),
            ]:
                with self.subTest(binding=binding):
                    door = Door(binding)
                    out, err = door.process.communicate(timeout=WAIT)
                    self.assertEqual(door.process.returncode, 0)
                    self.assertIn(reason, err.decode())
                    self.assertEqual(len(err.decode().splitlines()), 1, err)
                    self.assertFalse(os.path.exists(os.path.join(door.board, "CORREO.BAT")))
                    self.assertNotIn(b"Welcome", out)
                    shutil.rmtree(door.board, ignore_errors=True)

    def test_interrupt_ends_the_wait_for_a_caller(self):
        door = Door("listen:127.0.0.1:0")
        door.listening_port()
        door.process.send_signal(2)  # SIGINT, as Ctrl-C at the terminal
        status, out, correo = door.finish()
        self.assertEqual(status, 0)
        self.assertIsNone(correo)
        self.assertNotIn(b"Welcome", out)


def has_ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


def connect_when_listening(address, family=socket.AF_INET):
    """Connects to `address` once something listens there; the socket."""
    deadline = time.monotonic() + WAIT
    while True:
        try:
            sock = socket.socket(family)
            sock.settimeout(WAIT)
            sock.connect(address)
            return sock
        except ConnectionRefusedError:
            sock.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.02)


class ListenBindingPorts(unittest.TestCase):
    def test_a_port_the_door_does_not_use_never_holds_it(self):
        # The command line names port 1: COM2's listen: binding takes a caller when one
        # comes, and the caller on COM1 gets the menu at once.
        used, unused = free_port(), free_port()
        board = copy_sample_board("quorvel-lines-")
        env = door_environment(QUORVEL_COM1="listen:127.0.0.1:%d,raw" % used,
                               QUORVEL_COM2="listen:127.0.0.1:%d" % unused)
        door = subprocess.Popen([QUORVEL] + ARGS, cwd=board, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with connect_when_listening(("127.0.0.1", used)) as caller:
            self.assertEqual(read_until(caller, LAST_MENU_LINE), WELCOME + MENU)
            caller.sendall(b"3")
            self.assertEqual(wait_for_end(caller), (b"", True))
        _, err = door.communicate(timeout=WAIT)
        self.assertEqual(door.returncode, 0)
        self.assertEqual(read_file(os.path.join(board, "CORREO.BAT")), b"CALL GAMES 2400 1 AAA BBB\r\n")
        self.assertIn(b"listening for a caller on 127.0.0.1:%d" % unused, err)
        self.assertIn(b"waiting for a caller on 127.0.0.1:%d" % used, err)
        shutil.rmtree(board, ignore_errors=True)

    def test_every_address_takes_ipv6_and_ipv4_callers(self):
        for family, host in [(socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")]:
            with self.subTest(host=host):
                if family == socket.AF_INET6 and not has_ipv6_loopback():
                    self.skipTest("no IPv6 loopback on this machine")
                door = Door("listen::0,raw")
                port = door.listening_port()
                with connect_when_listening((host, port), family) as caller:
                    self.assertEqual(read_until(caller, LAST_MENU_LINE), WELCOME + MENU)
                    caller.sendall(b"1")
                    self.assertEqual(wait_for_end(caller), (b"", True))
                status, _, correo = door.finish()
                self.assertEqual((status, correo), (0, b"CALL MAILNET 2400 1 AAA BBB\r\n"))


class InheritedSocket(unittest.TestCase):
    def board_connection(self):
        """A loopback TCP connection: (the board's end for the door, the caller's end)."""
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            caller = socket.create_connection(listener.getsockname(), timeout=WAIT)
            boards, _ = listener.accept()
        return boards, caller

    def run_exit(self, key, telnet=True):
        """The board hands the door its connection and keeps its own copy."""
        boards, caller = self.board_connection()
        fd = boards.fileno()
        door = Door("fd:%d%s" % (fd, "" if telnet else ",raw"), pass_fds=(fd,))
        got = read_until(caller, LAST_MENU_LINE)
        caller.sendall(key)
        return boards, caller, door, got

    def test_keep_line_exit_leaves_the_caller_with_the_board(self):
        boards, caller, door, got = self.run_exit(b"\xff\xfd\x01" b"1")
        self.assertEqual(got, WELCOME + MENU)  # the board negotiated: the door offers nothing
        status, _, correo = door.finish()
        self.assertEqual((status, correo), (0, b"CALL MAILNET 2400 1 AAA BBB\r\n"))
        # The door has ended; the connection is still up for the board.
        self.assertTrue(still_up(caller))
        boards.close()
        self.assertEqual(wait_for_end(caller), (b"", True))
        caller.close()

    def test_hang_up_exit_shuts_the_connection_down(self):
        boards, caller, door, _ = self.run_exit(b"5", telnet=False)
        rest, ended = wait_for_end(caller)
        self.assertEqual((rest, ended), (b"", True))
        status, _, correo = door.finish()
        self.assertEqual((status, correo), (0, b"CALL GOODBYE\r\n"))
        boards.close()
        caller.close()

    @unittest.skipUnless(command("socat"), "needs socat")
    def test_socat_hands_over_the_connection(self):
        port = free_port()
        door = Door("fd:3", wrap=lambda argv: [
            "socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port,
            "EXEC:'%s',fdin=3,fdout=3" % " ".join(argv)])
        caller = None
        for _ in range(200):
            try:
                caller = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
                break
            except ConnectionRefusedError:
                time.sleep(0.02)
        self.assertIsNotNone(caller, "socat did not listen")
        with caller:
            self.assertEqual(read_until(caller, LAST_MENU_LINE), WELCOME + MENU)
            caller.sendall(bytes([IAC, WILL, TTYPE]) + b"2")
            rest, ended = wait_for_end(caller)
            self.assertEqual((rest, ended), (b"", True))  # nothing answered
        door.process.communicate(timeout=WAIT)
        path = os.path.join(door.board, "CORREO.BAT")
        self.assertEqual(read_file(path), b"CALL SISTER 2400 1 AAA BBB\r\n")
        shutil.rmtree(door.board, ignore_errors=True)


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
