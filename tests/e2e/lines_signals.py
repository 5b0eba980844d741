#!/usr/bin/env python3
"""SIGTERM and SIGHUP sent to the real quorvel binary whose port is `local` or has no UART
(`none`): as on every host line, the run ends through the carrier-loss path, with status
0, "Carrier is lost." on the local screen and the after-call command in CORREO.BAT."""

import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from door_e2e import (AFTER_CALL, ARGS, CARRIER_LOST, CARRIER_NOTICE_LIMIT, WAIT, copy_sample_board,
                      door_environment, read_descriptor_until, read_file)

QUORVEL = None  # path of the binary, from the command line
LAST_MENU_LINE = b"5  Log off and hang up\r\n"


class LocalAndNoUart(unittest.TestCase):
    def test_hang_up_signals_end_the_run_through_carrier_loss(self):
        for binding, keys in [("local", b""), ("none", b"x")]:  # "x" answers the invalid-port wait
            for signal_number in (signal.SIGTERM, signal.SIGHUP):
                with self.subTest(binding=binding, signal=signal_number.name):
                    board = copy_sample_board("quorvel-signal-lines-")
                    door = subprocess.Popen([QUORVEL] + ARGS, cwd=board,
                                            env=door_environment(QUORVEL_COM1=binding),
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE)
                    door.stdin.write(keys)
                    door.stdin.flush()
                    shown = read_descriptor_until(door.stdout.fileno(), LAST_MENU_LINE)
                    self.assertIn(LAST_MENU_LINE, shown)
                    sent = time.monotonic()
                    door.send_signal(signal_number)
                    rest, err = door.communicate(timeout=WAIT)
                    took = time.monotonic() - sent
                    self.assertEqual(door.returncode, 0, err)
                    self.assertLess(took, CARRIER_NOTICE_LIMIT)
                    self.assertTrue((shown + rest).endswith(CARRIER_LOST), rest)
                    self.assertEqual(read_file(os.path.join(board, "CORREO.BAT")), AFTER_CALL)
                    shutil.rmtree(board, ignore_errors=True)


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
