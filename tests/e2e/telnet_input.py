#!/usr/bin/env python3
"""What a telnet caller may send, against the real quorvel binary on a listen: binding:
random bytes, telnet commands cut at every position, and floods of 64 KiB while the menu
waits. Each run must end with status 0, within a bound, with the CORREO.BAT that the first
key passing the menu rule gives (a digit above the menu's five entries is turned away and
the menu shown again), or through the carrier-loss path when the caller hangs up first;
and the caller must get exactly the text and the negotiation answers that go with it."""

import os
import random
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from door_e2e import (CARRIER_NOTICE_LIMIT, DISPLAY, GOODBYE, HAND_OFF, INVALID, LAST_MENU_LINE,
                      REJECTED, SANITIZED)
from door_launcher import Door as Launch
from telnet import DO, DONT, ECHO, IAC, NAWS, NOP, OFFERS, SB, SE, TTYPE, WILL, WONT

QUORVEL = None  # path of the binary, from the command line

FLOOD_BYTES = 64 * 1024
# A caller who never reads: what it can push before the door stops reading is the
# kernel's socket buffers, far below this; and the door's memory stays small.
REQUEST_FLOOD_LIMIT = 256 * 1024 * 1024
STALL_SECONDS = 1.0
PEAK_GROWTH_KIB_LIMIT = 64 * 1024  # room for a sanitizer build's quarantine of freed blocks
# How long a caller streams commands, and the bound on noticing its hang-up afterwards
# (the carrier watch looks every two seconds).
STREAM_SECONDS = 3.0
RUN_LIMIT = 60  # seconds: bound of every run; each ends well within it


def first_passing_key(keys):
    """(index, key) of the first key the menu rule lets through, or None."""
    for index, key in enumerate(keys):
        if key not in REJECTED:
            return index, bytes([key])
    return None


class Door(Launch):
    """The door in a fresh copy of the sample board, COM1 a telnet listen: binding, its
    caller connected."""

    def __init__(self):
        super().__init__(QUORVEL, binding="listen:127.0.0.1:0")
        self.call()

    def finish(self, limit=RUN_LIMIT, since=None):
        """Waits for the end and clears up; gives (status, local output, CORREO.BAT or None,
        seconds)."""
        try:
            result = super().finish(limit, since)
        finally:
            self.close()
        return result.status, result.local, result.correo, result.seconds


def peak_kib(pid):
    """The peak resident memory of the process (VmHWM), in KiB."""
    with open("/proc/%d/status" % pid) as status:
        return [int(line.split()[1]) for line in status if line.startswith("VmHWM:")][0]


def without_answers(stream, answers):
    """The stream with each of `answers` (whole three-byte commands) taken out once."""
    rest = bytes(stream)
    for answer in answers:
        at = rest.find(answer)
        if at < 0:
            raise AssertionError("answer %r missing" % answer)
        rest = rest[:at] + rest[at + len(answer):]
    return rest


class CallerInput(unittest.TestCase):
    def run_keys(self, keys, answers=()):
        """Sends `keys` once the menu is shown; checks the outcome of the first key that
        passes the menu rule and the whole text the caller got."""
        door = Door()
        door.expect(LAST_MENU_LINE)
        door.start_reading()
        door.caller.sendall(keys)
        status, out, correo, _ = door.finish()
        self.assertEqual(status, 0)
        decided = first_passing_key(keys)
        self.assertIsNotNone(decided)
        index, key = decided
        self.assertEqual(correo, HAND_OFF.get(key), "key %r" % key)
        expected = OFFERS + DISPLAY + (INVALID + DISPLAY) * index
        self.assertEqual(without_answers(door.received, answers), expected)
        self.assertEqual(out, expected[len(OFFERS):])  # the local screen shows the same

    def test_random_bytes(self):
        # Every byte but IAC: line ends and NUL are keys too (a CR, or a LF made one).
        alphabet = [b for b in range(256) if b != IAC]
        rng = random.Random(7)
        for case in range(24):
            length = rng.randint(1, 48)
            keys = bytes(rng.choice(alphabet) if rng.random() < 0.2 else rng.choice(b"6789123")
                         for _ in range(length))
            if first_passing_key(keys) is None:
                keys += b"1"
            with self.subTest(case=case, keys=keys):
                self.run_keys(keys)

    def test_commands_cut_at_every_position(self):
        # A request that is refused (its answer expected), one that confirms the door's own
        # offer (no answer), a subnegotiation with a doubled IAC, a command without option,
        # a turned-away digit between them, then the choice.
        stream = bytes([IAC, DO, ECHO, IAC, WILL, TTYPE, IAC, SB, NAWS, 0, 80, 0, IAC, IAC,
                        IAC, SE, IAC, NOP]) + b"7" + bytes([IAC, DONT, 99, IAC, DO, 99, IAC,
                                                            SB, TTYPE, 0, IAC, SE]) + b"2"
        answers = [bytes([IAC, DONT, TTYPE]), bytes([IAC, WONT, 99])]
        for cut in range(1, len(stream)):
            with self.subTest(cut=cut):
                door = Door()
                door.expect(LAST_MENU_LINE)
                door.start_reading()
                door.caller.sendall(stream[:cut])
                time.sleep(0.02)  # lets the door read the first part on its own
                door.caller.sendall(stream[cut:])
                status, _, correo, _ = door.finish()
                self.assertEqual((status, correo), (0, HAND_OFF[b"2"]))
                self.assertEqual(without_answers(door.received, answers),
                                 OFFERS + DISPLAY + INVALID + DISPLAY)

    def test_floods_while_the_menu_waits(self):
        rng = random.Random(11)
        junk = bytes(rng.choice([b for b in range(256) if b != IAC]) for _ in range(FLOOD_BYTES))
        # 64 KiB of refused requests and commands without option, then the choice.
        requests = (bytes([IAC, DO, 99, IAC, NOP]) * (FLOOD_BYTES // 5)) + b"3"
        cases = [
            ("junk decides at its first passing byte", junk, None),
            ("every byte turned away, then a choice", b"8" * FLOOD_BYTES + b"1", None),
            ("commands only, then a choice", requests, [bytes([IAC, WONT, 99])] * (FLOOD_BYTES // 5)),
        ]
        for name, flood, answers in cases:
            with self.subTest(name):
                door = Door()
                door.expect(LAST_MENU_LINE)
                door.start_reading()
                door.caller.sendall(flood)
                status, _, correo, _ = door.finish()
                self.assertEqual(status, 0)
                index, key = first_passing_key(
                    flood.replace(bytes([IAC, DO, 99]), b"").replace(bytes([IAC, NOP]), b""))
                self.assertEqual(correo, HAND_OFF.get(key))
                got = bytes(door.received)
                if answers is not None:
                    self.assertEqual(got.count(bytes([IAC, WONT, 99])), len(answers))
                    got = got.replace(bytes([IAC, WONT, 99]), b"")
                self.assertEqual(got, OFFERS + DISPLAY + (INVALID + DISPLAY) * index)

    def test_caller_who_sends_requests_and_never_reads(self):
        # Each request earns an answer; with the caller not reading, the door must stop
        # reading too rather than hold the answers, and go on once the caller reads.
        door = Door()
        door.expect(LAST_MENU_LINE)
        before = peak_kib(door.process.pid)
        door.caller.setblocking(False)
        chunk = bytes([IAC, DO, 99]) * 65536
        sent = 0
        stalled_since = None
        while sent < REQUEST_FLOOD_LIMIT:
            try:
                # Whole requests only: a partial send is completed before the next chunk.
                sent += door.caller.send(chunk[sent % len(chunk):])
                stalled_since = None
            except BlockingIOError:
                stalled_since = stalled_since or time.monotonic()
                if time.monotonic() - stalled_since > STALL_SECONDS:
                    break
                time.sleep(0.01)
        grown = peak_kib(door.process.pid) - before
        self.assertLess(sent, REQUEST_FLOOD_LIMIT, "the door took every request")
        self.assertLess(grown, PEAK_GROWTH_KIB_LIMIT)
        door.caller.setblocking(True)
        door.start_reading()
        door.caller.sendall(chunk[sent % len(chunk):] + b"1")
        status, _, correo, _ = door.finish()
        self.assertEqual((status, correo), (0, HAND_OFF[b"1"]))

    def test_caller_who_streams_commands_then_hangs_up(self):
        # Commands without a key wake the door far more often than once a millisecond;
        # the lost carrier must still be noticed at the watch's next tick.
        door = Door()
        door.expect(LAST_MENU_LINE)
        door.start_reading()
        nops = bytes([IAC, NOP]) * 512
        until = time.monotonic() + STREAM_SECONDS
        while time.monotonic() < until:
            door.caller.sendall(nops)
        door.caller.shutdown(socket.SHUT_WR)
        door.hang_up()
        hung_up = time.monotonic()
        status, out, correo, took = door.finish(since=hung_up)
        self.assertLess(took, CARRIER_NOTICE_LIMIT)
        self.assertEqual((status, correo), (0, GOODBYE))
        self.assertTrue(out.endswith(b"Carrier is lost.\r\n"), out[-100:])

    # It counts on the flood coming after the door opened its port (what comes before is
    # dropped), which a sanitized door, slower to start, often does not see: left to the
    # normal build until the test says what the door does with it.
    @unittest.skipIf(SANITIZED, "the flood can come before a sanitized door opens its port")
    def test_flood_before_the_welcome(self):
        # Sent at once on connecting: held until the menu waits, then taken oldest first.
        door = Door()
        door.start_reading()
        door.caller.sendall(b"9" * FLOOD_BYTES + b"\r\n2")
        status, _, correo, _ = door.finish()
        self.assertEqual(status, 0)
        self.assertIsNone(correo)  # the CR after the nines is the choice: no such entry
        self.assertEqual(bytes(door.received), OFFERS + DISPLAY + (INVALID + DISPLAY) * FLOOD_BYTES)

    def test_caller_who_floods_and_hangs_up(self):
        # Every byte is turned away, and the caller is gone before the door is through them:
        # the carrier-loss path, whatever was still queued.
        door = Door()
        door.expect(LAST_MENU_LINE)
        door.caller.sendall(b"6" * FLOOD_BYTES)
        door.hang_up()
        hung_up = time.monotonic()
        status, out, correo, took = door.finish(since=hung_up)
        self.assertEqual((status, correo), (0, GOODBYE))
        self.assertTrue(out.endswith(b"Carrier is lost.\r\n") or out.endswith(b"Carrier is lost.\n"),
                        out[-100:])
        self.assertLess(took, 10)


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
