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
import sys
import time
import unittest

from door_e2e import CARRIER_LOST, CARRIER_NOTICE_LIMIT, LAST_MENU_LINE, MENU, WAIT, WELCOME
from door_launcher import Door as Launch
from expect_caller import telnet_caller
from telnet import BINARY, DO, DONT, ECHO, IAC, OFFERS, SGA, TTYPE, WILL

QUORVEL = None  # path of the binary, from the command line


def command(name):
    return shutil.which(name)


def Door(binding, **options):
    """The door in a fresh copy of the sample board, with COM1 bound as given."""
    return Launch(QUORVEL, binding=binding, **options)


def still_up(sock):
    """True when the connection has neither data nor its end waiting."""
    ready, _, _ = select.select([sock], [], [], 0.2)
    return not ready


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def finish(door):
    """Waits for the end and clears up; gives (status, standard output, CORREO.BAT or None)."""
    try:
        result = door.finish()
    finally:
        door.close()
    return result.status, result.local, result.correo


class ListenBinding(unittest.TestCase):
    @unittest.skipUnless(command("expect") and command("telnet"), "needs expect and telnet")
    def test_telnet_client_picks_an_entry_with_one_key(self):
        door = Door("listen:127.0.0.1:0")
        port = door.listening_port()
        # One key and no Enter: the client must be in character mode for the door to see it.
        caller = telnet_caller(port, """
            send "3"
            expect {
              "Connection closed by foreign host" { exit 0 }
              eof { exit 0 }
              timeout { exit 3 }
            }
        """)
        transcript, _ = caller.communicate(timeout=WAIT * 2)
        status, out, correo = finish(door)
        self.assertEqual(caller.returncode, 0, transcript.decode(errors="replace"))
        self.assertIn(b"Welcome to Quorvel", transcript)
        self.assertEqual(status, 0)
        self.assertEqual(correo, b"CALL GAMES 2400 1 AAA BBB\r\n")
        self.assertEqual(out, WELCOME + MENU)

    def test_negotiation_seen_by_the_client(self):
        door = Door("listen:127.0.0.1:0")
        door.call()
        got = door.read_until(LAST_MENU_LINE)
        self.assertEqual(got, OFFERS + WELCOME + MENU)
        # The client agrees, and offers a terminal type, which is refused; its own
        # binary and suppress-go-ahead are accepted.
        door.send(bytes([IAC, DO, ECHO, IAC, DO, SGA, IAC, DO, BINARY, IAC, WILL, BINARY,
                         IAC, WILL, TTYPE, IAC, WILL, SGA]))
        answer = door.read_until(bytes([IAC, DO, SGA]), limit=5)[len(got):]
        self.assertEqual(answer, bytes([IAC, DONT, TTYPE, IAC, DO, SGA]))
        # A command split across two packets, then the choice.
        door.send(bytes([IAC, DO]))
        time.sleep(0.05)
        door.send(bytes([ECHO]) + b"2")
        _, ended = door.read_to_end()
        self.assertTrue(ended)
        status, out, correo = finish(door)
        self.assertEqual(status, 0)
        self.assertEqual(correo, b"CALL SISTER 2400 1 AAA BBB\r\n")

    def test_raw_socket_gets_the_exact_bytes(self):
        door = Door("listen:127.0.0.1:0,raw")
        door.call()
        self.assertEqual(door.read_until(LAST_MENU_LINE), WELCOME + MENU)
        door.send(b"1")
        self.assertEqual(door.read_to_end(), (b"", True))
        status, _, correo = finish(door)
        self.assertEqual((status, correo), (0, b"CALL MAILNET 2400 1 AAA BBB\r\n"))

    def test_caller_who_hangs_up_while_the_menu_waits(self):
        door = Door("listen:127.0.0.1:0")
        door.call()
        door.read_until(LAST_MENU_LINE)
        door.hang_up()
        hung_up = time.monotonic()
        status, out, correo = finish(door)
        self.assertLess(time.monotonic() - hung_up, CARRIER_NOTICE_LIMIT)
        self.assertEqual(status, 0)
        self.assertTrue(out.endswith(CARRIER_LOST), out)
        self.assertEqual(correo, b"CALL GOODBYE\r\n")

    def test_hang_up_signal_ends_the_call(self):
        door = Door("listen:127.0.0.1:0")
        door.call()
        door.read_until(LAST_MENU_LINE)
        door.process.terminate()
        _, ended = door.read_to_end()
        self.assertTrue(ended)
        status, out, correo = finish(door)
        self.assertEqual(status, 0)
        self.assertTrue(out.endswith(CARRIER_LOST), out)
        self.assertEqual(correo, b"CALL GOODBYE\r\n")

    def test_interrupt_ends_the_wait_for_a_caller(self):
        door = Door("listen:127.0.0.1:0")
        door.listening_port()
        door.process.send_signal(2)  # SIGINT, as Ctrl-C at the terminal
        status, out, correo = finish(door)
        # No caller came: the line was never opened, which ends the run as a start-up failure.
        self.assertEqual(status, 0)
        self.assertEqual(correo, b"CALL GOODBYE\r\n")
        self.assertEqual(out, b"")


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
        with Door("listen:127.0.0.1:%d,raw" % used,
                  settings={"QUORVEL_COM2": "listen:127.0.0.1:%d" % unused}) as door:
            door.caller = connect_when_listening(("127.0.0.1", used))
            self.assertEqual(door.read_until(LAST_MENU_LINE), WELCOME + MENU)
            door.send(b"3")
            self.assertEqual(door.read_to_end()[1], True)
            result = door.finish()
            self.assertEqual((result.status, result.correo), (0, b"CALL GAMES 2400 1 AAA BBB\r\n"))
            self.assertIn(b"listening for a caller on 127.0.0.1:%d" % unused, result.errors)
            self.assertIn(b"waiting for a caller on 127.0.0.1:%d" % used, result.errors)

    def test_every_address_takes_ipv6_and_ipv4_callers(self):
        for family, host in [(socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")]:
            with self.subTest(host=host):
                if family == socket.AF_INET6 and not has_ipv6_loopback():
                    self.skipTest("no IPv6 loopback on this machine")
                with Door("listen::0,raw") as door:
                    door.caller = connect_when_listening((host, door.listening_port()), family)
                    self.assertEqual(door.read_until(LAST_MENU_LINE), WELCOME + MENU)
                    door.send(b"1")
                    self.assertEqual(door.read_to_end(), (b"", True))
                    result = door.finish()
                    self.assertEqual((result.status, result.correo), (0, b"CALL MAILNET 2400 1 AAA BBB\r\n"))


class InheritedSocket(unittest.TestCase):
    def run_exit(self, key, telnet=True):
        """The board hands the door its connection and keeps its own copy."""
        door = Door("fd" if telnet else "fd,raw", keep_boards_end=True)
        got = door.read_until(LAST_MENU_LINE)
        door.send(key)
        return door, got

    def test_keep_line_exit_leaves_the_caller_with_the_board(self):
        door, got = self.run_exit(bytes([IAC, DO, ECHO]) + b"1")
        with door:
            self.assertEqual(got, WELCOME + MENU)  # the board negotiated: the door offers nothing
            result = door.finish()
            self.assertEqual((result.status, result.correo), (0, b"CALL MAILNET 2400 1 AAA BBB\r\n"))
            # The door has ended; the connection is still up for the board.
            self.assertTrue(still_up(door.caller))
            door.boards_end.close()
            self.assertEqual(door.read_to_end(), (b"", True))

    def test_hang_up_exit_shuts_the_connection_down(self):
        door, _ = self.run_exit(b"5", telnet=False)
        self.assertEqual(door.read_to_end(), (b"", True))
        status, _, correo = finish(door)
        self.assertEqual((status, correo), (0, b"CALL GOODBYE\r\n"))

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
        door.caller = caller
        self.assertEqual(door.read_until(LAST_MENU_LINE), WELCOME + MENU)
        door.send(bytes([IAC, WILL, TTYPE]) + b"2")
        self.assertEqual(door.read_to_end(), (b"", True))  # nothing answered
        _, _, correo = finish(door)
        self.assertEqual(correo, b"CALL SISTER 2400 1 AAA BBB\r\n")


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
