#!/usr/bin/env python3
"""The layering check passes on the tree as it stands and refuses each kind of forbidden
include in a small tree of its own."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CHECK = os.path.join(ROOT, "scripts", "check-layers")


def run_check(root):
    done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return done.returncode, done.stdout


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
                os.makedirs(os.path.join(root, os.path.dirname(path)))
                with open(os.path.join(root, path), "w") as source:
                    source.write("// a file\n" + line + "\n")
                status, out = run_check(root)
                if report is None:
                    self.assertEqual((status, out), (0, ""))
                else:
                    self.assertEqual(status, 1)
                    self.assertIn("%s:2: %s" % (path, report), out)


if __name__ == "__main__":
    unittest.main()
