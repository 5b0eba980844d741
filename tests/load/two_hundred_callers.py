#!/usr/bin/env python3
"""Two hundred doors at once on loopback, each in its own board directory with its own
caller: most choose an entry that keeps them on line, some choose one of the last two
entries, some hang up while the menu waits, some send junk, and a share of the doors get
their socket handed over (fd:N) instead of listening for it. Every exit status, every
CORREO.BAT and every caller's transcript is checked; every run must end in bounded time."""

import os
import random
import resource
import shutil
import sys
import tempfile
import threading
import time
import unittest

from load_callers import DoorUnderLoad, expected_hand_off, make_plans
from door_e2e import DISPLAY, INVALID
from telnet import OFFERS

QUORVEL = None  # path of the binary, from the command line
DOORS = 200
SEED = 2026
# Every door ends within this once its caller has acted (a hung-up caller is noticed at the
# next carrier-watch tick, two seconds at most); the whole test well within its CTest bound.
RUN_LIMIT = 60
# Descriptors the test holds per door: the caller's socket, the door's standard error, and
# for fd:N doors the board's end until the door has started.
FDS_PER_DOOR = 4


class TwoHundredCallers(unittest.TestCase):
    def setUp(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        needed = DOORS * FDS_PER_DOOR + 64
        if soft < needed:
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(needed, hard), hard))
        self.root = tempfile.mkdtemp(prefix="quorvel-load-")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_two_hundred_doors_each_with_its_caller(self):
        plans = make_plans(DOORS, random.Random(SEED))
        doors = [DoorUnderLoad(QUORVEL, self.root, i, plan) for i, plan in enumerate(plans)]
        try:
            callers = [threading.Thread(target=door.call, daemon=True) for door in doors]
            for caller in callers:
                caller.start()
            deadline = time.monotonic() + RUN_LIMIT
            for caller in callers:
                caller.join(max(0.0, deadline - time.monotonic()))
            for door in doors:
                door.wait_end(max(0.1, deadline - time.monotonic()))
        finally:
            for door in doors:
                door.stop()
        for door in doors:
            with self.subTest(door=door.index, plan=door.plan.kind, keys=door.plan.keys[:12]):
                self.assertIsNone(door.failure)
                self.assertEqual(door.status, 0)
                self.assertEqual(door.hand_off(), expected_hand_off(door.plan))
                if door.plan.kind != "hang up":
                    offers = OFFERS if door.plan.telnet and door.plan.listen else b""
                    index = door.plan.rejected_before_choice()
                    self.assertEqual(door.received, offers + DISPLAY + (INVALID + DISPLAY) * index)


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
