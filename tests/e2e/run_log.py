#!/usr/bin/env python3
"""QUORVEL_LOG with the real binary: several doors appending to one log at once keep every
line whole and each block in order, a telnet caller's protocol anomalies get their line,
and a log that cannot be opened (a missing folder, a FIFO without a reader, a symbolic
link) changes nothing of the run but one line on standard error, and never holds the door
up."""

import os
import re
import socket
import sys
import tempfile
import time
import unittest

from door_e2e import HAND_OFF, LAST_MENU_LINE, WAIT
from door_launcher import Door
from telnet import IAC, NAWS, NOP, SB, TTYPE

QUORVEL = None  # path of the binary, from the command line

def read_text(path):
    """The text of the file at `path` so far ("" before it exists)."""
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


LINE = re.compile(r"^quorvel\[(\d+)\] (.*)$")
DOORS = 8


class RunLogFile(unittest.TestCase):
    def test_doors_logging_at_once_keep_their_lines_whole(self):
        with tempfile.TemporaryDirectory() as root:
            log = os.path.join(root, "quorvel.log")
            # Keys 1 and 5 alternate: one keeps the line, the other hangs up.
            keys = [b"1" if n % 2 == 0 else b"5" for n in range(DOORS)]
            doors = [Door(QUORVEL, keys=key, settings={"QUORVEL_LOG": log}) for key in keys]
            for door in doors:
                self.addCleanup(door.close)
            for door in doors:
                self.assertEqual(door.finish().status, 0)
            with open(log, "rb") as f:
                text = f.read().decode()
            self.assertTrue(text.endswith("\n"))
            blocks = {}
            for line in text.splitlines():
                found = LINE.match(line)
                self.assertIsNotNone(found, line)
                blocks.setdefault(int(found.group(1)), []).append(found.group(2))
            self.assertEqual(sorted(blocks), sorted(door.pid for door in doors))
            for door, key in zip(doors, keys):
                block = blocks[door.pid]
                self.assertTrue(block[0].startswith("run started "), block)
                self.assertEqual(block[1], "board " + os.path.realpath(door.board))
                self.assertEqual(block[2:5], ['command line "2400 1 AAA BBB"',
                                              "ports COM1=local COM2=none COM3=none COM4=none",
                                              "port COM1 at 2400 bits per second: result 0, installed"])
                hand_off = "CALL MAILNET 2400 1 AAA BBB" if key == b"1" else "CALL GOODBYE"
                self.assertEqual(block[5], 'CORREO.BAT written: "%s"' % hand_off)
                self.assertEqual(block[6], "exit KeepLineExit: DTR raised" if key == b"1"
                                 else "exit HangUpExit: DTR dropped")
                self.assertRegex(block[-1], r"^run ended: exit status 0 after [0-9.]+ s$")
                self.assertEqual(len(block), 9, block)

    def test_telnet_callers_anomalies_are_reported(self):
        with tempfile.TemporaryDirectory() as root:
            log = os.path.join(root, "quorvel.log")
            with Door(QUORVEL, binding="listen:127.0.0.1:0", settings={"QUORVEL_LOG": log}) as door:
                door.call()
                door.expect(LAST_MENU_LINE)
                # A subnegotiation cut short by a command, the key, and one never closed.
                door.send(bytes([IAC, SB, TTYPE, IAC, NOP]) + b"1" + bytes([IAC, SB, NAWS, 0]))
                done = door.finish()
            self.assertEqual((done.status, done.correo), (0, HAND_OFF[b"1"]))
            with open(log, encoding="utf-8") as f:
                block = [LINE.match(line).group(2) for line in f.read().splitlines()]
            # After the exit, before DTR and the run's end.
            self.assertEqual(block[-4:-1], ["exit KeepLineExit: DTR raised",
                                            "telnet on COM1: 1 unexpected byte after IAC in a "
                                            "subnegotiation, 1 subnegotiation unterminated at the close",
                                            "DTR left raised on COM1"], block)

    def test_a_stalled_transmission_gets_its_line(self):
        # A caller whose side reads nothing: once the socket's small buffers and the driver's
        # transmit buffer are full, the menu line being sent waits the driver's 5 s, then it
        # and the rest of the menu are dropped. The door reads no more from a caller who takes
        # nothing, so the caller then reads, and its key still hands it on.
        menu = b"".join(b"%d  %s\r\n" % (n % 10, b"x" * 60) for n in range(20000))
        with tempfile.TemporaryDirectory() as root:
            log = os.path.join(root, "quorvel.log")

            def small_buffers(door):
                door.boards_end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
                door.caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)

            with Door(QUORVEL, binding="fd,raw", files={"BBS.MNU": menu}, settings={"QUORVEL_LOG": log},
                      before_start=small_buffers) as door:
                deadline = time.monotonic() + WAIT
                while "transmit stalled" not in read_text(log) and time.monotonic() < deadline:
                    time.sleep(0.05)
                door.start_reading()
                door.send(b"1")
                done = door.finish()
            self.assertEqual((done.status, done.correo), (0, HAND_OFF[b"1"]))
            # cut in the middle of a line, far from the menu's end
            self.assertLess(len(done.caller), len(menu) // 2)
            self.assertFalse(done.caller.endswith(b"\r\n"), done.caller[-80:])
            block = [LINE.match(line).group(2) for line in read_text(log).splitlines()]
            stalls = [line for line in block if line.startswith("transmit stalled")]
            self.assertEqual(len(stalls), 1, block)
            self.assertRegex(stalls[0], r'^transmit stalled on COM1 in reading BBS\.MNU: no byte left for 5 s, so '
                                        r'the rest of "\d  x{60}" was dropped, and every line after it until the '
                                        r'caller takes a byte$')

    def test_log_that_cannot_be_opened_changes_nothing_of_the_run(self):
        with tempfile.TemporaryDirectory() as root:
            fifo = os.path.join(root, "fifo.log")
            os.mkfifo(fifo)
            target = os.path.join(root, "real.log")
            link = os.path.join(root, "link.log")
            os.symlink(target, link)
            with Door(QUORVEL, keys=b"2") as door:
                plain = door.finish()
            self.assertEqual(plain.errors, b"")
            for log, why in (("/nonexistent/quorvel.log", b"No such file or directory"),
                             (fifo, b"not a regular file"),
                             (link, b"a symbolic link, which a log never follows")):
                with self.subTest(log=log), Door(QUORVEL, keys=b"2", settings={"QUORVEL_LOG": log}) as door:
                    done = door.finish()
                    self.assertEqual((done.status, done.local, done.correo), (plain.status, plain.local, plain.correo))
                    self.assertEqual(done.errors, b"quorvel: run log %s: cannot open: %s\n" % (log.encode(), why))
            self.assertFalse(os.path.exists(target))


if __name__ == "__main__":
    QUORVEL = sys.argv.pop(1)
    unittest.main()
