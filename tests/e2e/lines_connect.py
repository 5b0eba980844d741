#!/usr/bin/env python3
"""Runs the real quorvel binary with COM1 bound to connect:HOST:PORT: this script is the
board, listening on a loopback port with its caller on its side. The door connects, is
passive on the board's telnet session, serves the menu, takes the caller's key and writes
CORREO.BAT. (A port nobody listens on is one of the bindings of lines_at_start.py.)"""

import os
import socket
import sys
import unittest

from door_e2e import DISPLAY, LAST_MENU_LINE, WAIT
from door_launcher import Door
from reading import read_until
from telnet import IAC, TTYPE, WILL

QUORVEL = None  # path of the binary, from the command line


def connection_ends(sock):
    """True when the connection ends, with no more bytes, within the bound."""
    return read_until(sock) == (b"", True)


class ConnectBinding(unittest.TestCase):
    def setUp(self):
        self.board_listener = socket.socket()
        self.board_listener.bind(("127.0.0.1", 0))
        self.board_listener.listen(1)
        self.board_listener.settimeout(WAIT)
        self.port = self.board_listener.getsockname()[1]

    def tearDown(self):
        self.board_listener.close()

    def test_door_connects_to_the_board_and_serves_its_caller(self):
        # Both exits end the door's connection (the board keeps its caller either way and
        # tells them apart by CORREO.BAT): a keep-line exit by our close, a hang-up by the
        # shutdown after what was sent.
        for suffix, key, correo in [
            ("", b"2", b"CALL SISTER 2400 1 AAA BBB\r\n"),
            (",raw", b"5", b"CALL GOODBYE\r\n"),
        ]:
            with self.subTest(suffix=suffix), \
                    Door(QUORVEL, binding="connect:127.0.0.1:%d%s" % (self.port, suffix)) as door:
                connection, _ = self.board_listener.accept()
                with connection:
                    # Passive on the board's session: no offers, the menu only.
                    self.assertEqual(read_until(connection, LAST_MENU_LINE).data, DISPLAY)
                    # A telnet command from the board's side is dropped, never answered: nothing
                    # comes back before the end.
                    prefix = bytes([IAC, WILL, TTYPE]) if not suffix else b""
                    connection.sendall(prefix + key)
                    self.assertTrue(connection_ends(connection))
                result = door.finish()
                self.assertEqual(result.status, 0, result.errors)
                self.assertEqual(result.correo, correo)


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
