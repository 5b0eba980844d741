#!/usr/bin/env python3
"""The layering check passes on the tree as it stands, refuses each kind of forbidden
include in a small tree of its own, takes its arrows from that tree's layers.txt, and
refuses a layers.txt it cannot read as arrows."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CHECK = os.path.join(ROOT, "scripts", "check-layers")

with open(os.path.join(ROOT, "layers.txt"), encoding="utf-8") as arrows_file:
    TREE_ARROWS = arrows_file.read()


def run_check(root):
    done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return done.returncode, done.stdout


def make_tree(root, files):
    """Writes each (path, text) of `files` under `root`."""
    for path, text in files:
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as out:
            out.write(text)


class CheckLayers(unittest.TestCase):
    def test_the_tree_keeps_its_layers(self):
        status, out = run_check(ROOT)
        self.assertEqual((status, out), (0, ""))

    def test_forbidden_includes_are_named(self):
        cases = [
            # (file, include line, expected report or None when allowed)
            ("runtime/a.cc", '#include "serial/com_driver.h"', "runtime may not include serial/com_driver.h"),
            ("machine/pc/b.h", '#include "runtime/text.h"', "machine may not include runtime/text.h"),
            ("sim/c.cc", '#include "host/poll_waiter.h"', "sim may not include host/poll_waiter.h"),
            ("host/lines/d.cc", '#include "door/door.h"', "host may not include door/door.h"),
            ("door/e.cc", "#include <unistd.h>", "door may not include the system header <unistd.h>"),
            ("serial/f.cc", "#include <sys/socket.h>", "serial may not include the system header <sys/socket.h>"),
            # allowed: a reach through the arrows, the standard libraries, the host side
            ("app/g.cc", '#include "machine/clock.h"', None),
            ("door/h.cc", '#include "machine/clock.h"', None),
            ("runtime/i.cc", "#include <cstdint>", None),
            ("runtime/j.cc", "#include <stdint.h>", None),
            ("host/k.cc", "#include <termios.h>", None),
        ]
        for path, line, report in cases:
            with self.subTest(path=path, line=line), tempfile.TemporaryDirectory() as root:
                make_tree(root, [("layers.txt", TREE_ARROWS), (path, "// a file\n" + line + "\n")])
                status, out = run_check(root)
                if report is None:
                    self.assertEqual((status, out), (0, ""))
                else:
                    self.assertEqual(status, 1)
                    self.assertIn("%s:2: %s" % (path, report), out)

    def test_the_arrows_come_from_the_trees_file(self):
        include = ("runtime/a.cc", '#include "serial/com_driver.h"\n')
        cases = [
            # (layers.txt, expected status)
            ("serial: runtime\nruntime:\n", 1),
            ("# runtime drives the UART itself here\nruntime: serial\n\nserial:\n", 0),
        ]
        for arrows, expected in cases:
            with self.subTest(arrows=arrows), tempfile.TemporaryDirectory() as root:
                make_tree(root, [("layers.txt", arrows), include])
                self.assertEqual(run_check(root)[0], expected)

    def test_arrows_it_cannot_read_are_refused(self):
        cases = [
            # (layers.txt or None for no file, what the report says)
            (None, "cannot read"),
            ("runtime machine\nmachine:\n", 'layers.txt:1: not "LAYER: LAYERS...": runtime machine'),
            ("runtime: machine\nruntime:\nmachine:\n", "layers.txt:2: runtime is given twice"),
            ("runtime: machnie\nmachine:\n", "runtime points to machnie, which is no layer"),
            ("runtime: machine\nmachine: serial\nserial: runtime\n", "the arrows from runtime lead back to it"),
            ("machine: machine\n", "the arrows from machine lead back to it"),
        ]
        for arrows, report in cases:
            with self.subTest(arrows=arrows), tempfile.TemporaryDirectory() as root:
                make_tree(root, [("runtime/a.cc", '#include "runtime/b.h"\n')]
                          + ([] if arrows is None else [("layers.txt", arrows)]))
                status, out = run_check(root)
                self.assertEqual(status, 2)
                self.assertIn(report, out)


if __name__ == "__main__":
    unittest.main()
