#!/usr/bin/env python3
"""The soak's judgement of its samples: a run whose samples stay as they were is flat, and
each kind of growth is named on its own, with the margins that let the mix of calls vary
from one minute to the next and nothing more."""

import os
import sys
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path[:0] = [os.path.join(ROOT, "tests", "soak"), os.path.join(ROOT, "tests", "e2e", "support")]
from flatness import judge
from process_samples import Sample

# Before any call; with 20 calls live, a minute and two minutes in; once they have ended.
START = Sample(0, 0, 0, 0, 9, 9, 0, 0, 0, 0, 0, 0)
FIRST = Sample(60, 20, 700, 44, 58, 400, 17, 17 * 2900, 40, 40 * 250, 700 * 130, 700 * 580)
SECOND = FIRST._replace(seconds=120, ended=1400, node_log_bytes=1400 * 130, run_log_bytes=1400 * 580)
END = Sample(125, 0, 1420, 0, 9, 9, 0, 0, 40, 40 * 255, 1420 * 130, 1420 * 580)


def logs_grown(calls, node_log_per_call):
    """END with `calls` calls since SECOND, each of which wrote `node_log_per_call` bytes to
    the runner's log instead of 130."""
    return END._replace(ended=SECOND.ended + calls, node_log_bytes=SECOND.node_log_bytes + calls * node_log_per_call,
                        run_log_bytes=SECOND.run_log_bytes + calls * 580)


def run(second=None, end=None):
    return [START, FIRST, second or SECOND, end or END]


class Flatness(unittest.TestCase):
    def test_each_growth_is_named(self):
        cases = [
            # (the samples, the start of each finding)
            (run(), []),
            # What a call leaves shows once the calls have ended.
            (run(end=END._replace(processes=1, fds=12)),
             ["1 processes at the end", "the soak's descendants hold 3 descriptors"]),
            (run(end=END._replace(soak_fds=11, fds=11)), []),
            (run(end=END._replace(soak_fds=12, fds=12)), ["the soak holds 12 descriptors"]),
            # Memory per live door, between the first and the last sample with doors.
            (run(second=SECOND._replace(doors=10, door_rss_kib=10 * 3200)), []),
            (run(second=SECOND._replace(doors=10, door_rss_kib=10 * 4200)), ["memory per live door grew"]),
            # The nodes directory per node, against the first sample with nodes.
            (run(end=END._replace(nodes_bytes=40 * 700)), []),
            (run(end=END._replace(nodes_bytes=40 * 900)), ["the nodes directory grew"]),
            # The logs per call, between the first and the last interval of enough calls:
            # the first one's 710 bytes a call grown to 1480, over 30 calls and over 19 (too
            # few to tell), and to 1030, within the margin.
            (run(end=logs_grown(30, 900)), ["the logs grew"]),
            (run(end=logs_grown(19, 900)), []),
            (run(end=logs_grown(30, 450)), []),
        ]
        for samples, expected in cases:
            with self.subTest(expected=expected, second=samples[2], end=samples[3]):
                found = judge(samples)
                self.assertEqual(len(found), len(expected), found)
                for finding, start in zip(found, expected):
                    self.assertTrue(finding.startswith(start), found)

    def test_a_short_run_has_nothing_between_to_compare(self):
        self.assertEqual(judge([START, END]), [])
        self.assertEqual(judge([START, FIRST, END]), [])


if __name__ == "__main__":
    unittest.main()
