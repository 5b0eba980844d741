#!/usr/bin/env python3
"""SIGTERM and SIGHUP sent to the real quorvel binary whose port is `local` or has no UART
(`none`): as on every host line, the run ends through the carrier-loss path, with status
0, "Carrier is lost." on the local screen and the after-call command in CORREO.BAT."""

import os
import signal
import sys
import time
import unittest

from door_e2e import AFTER_CALL, CARRIER_LOST, CARRIER_NOTICE_LIMIT, LAST_MENU_LINE
from door_launcher import OPEN, Door

QUORVEL = None  # path of the binary, from the command line


class LocalAndNoUart(unittest.TestCase):
    def test_hang_up_signals_end_the_run_through_carrier_loss(self):
        for binding, keys in [("local", b""), ("none", b"x")]:  # "x" answers the invalid-port wait
            for signal_number in (signal.SIGTERM, signal.SIGHUP):
                with self.subTest(binding=binding, signal=signal_number.name), \
                        Door(QUORVEL, binding=binding, keys=OPEN) as door:
                    door.type(keys)  # standard input stays open: no end of the keys
                    self.assertIn(LAST_MENU_LINE, door.read_local_until(LAST_MENU_LINE))
                    sent = time.monotonic()
                    door.process.send_signal(signal_number)
                    result = door.finish(since=sent)
                    self.assertEqual(result.status, 0, result.errors)
                    self.assertLess(result.seconds, CARRIER_NOTICE_LIMIT)
                    self.assertTrue(result.local.endswith(CARRIER_LOST), result.local[-300:])
                    self.assertEqual(result.correo, AFTER_CALL)


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
