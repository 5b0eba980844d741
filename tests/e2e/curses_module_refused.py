#!/usr/bin/env python3
"""The real quorvel binary on a pseudo-terminal (TERM=xterm), copied into a folder of its
own with a curses module beside it, as the build tree and an installation keep it: with
the module it was built with, the curses console serves in full-screen mode and nothing
goes to standard error; with a module of another interface version (the test stand-in the
build makes), the program says so in one line on standard error and the plain console
serves, and the run goes on to the same CORREO.BAT."""

import os
import shutil
import sys
import tempfile
import unittest

from door_e2e import HAND_OFF
from door_launcher import Door

QUORVEL = None  # path of the binary, from the command line
MODULE = "quorvel-curses.so"
# The menu's last line as both consoles show it (the curses one places it, no line end).
LAST_MENU_LINE = b"5  Log off and hang up"
# What the build makes beside the binary: the module and, for the tests, the stand-ins.
STAND_IN = os.path.join("tests", "quorvel-curses-other-version.so")
ENTER_FULL_SCREEN = b"\x1b[?1049h"
REFUSED = ("quorvel: the terminal console cannot be loaded, the plain one serves: ",
           "is built for interface version")


class ModuleBesideTheProgram(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="quorvel-module-")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def program_with(self, module):
        """A copy of the program in a folder of its own, with `module` as its curses module."""
        build = os.path.dirname(QUORVEL)
        source = os.path.join(build, module)
        if not os.path.isfile(source):
            self.skipTest("no %s beside the program (not a build tree with tests)" % module)
        folder = tempfile.mkdtemp(dir=self.work)
        program = os.path.join(folder, "quorvel")
        shutil.copy2(QUORVEL, program)
        shutil.copy2(source, os.path.join(folder, MODULE))
        return program

    def test_the_module_of_another_version_is_refused_and_the_plain_console_serves(self):
        for module, curses in ((MODULE, True), (STAND_IN, False)):
            with self.subTest(module=module):
                program = self.program_with(module)
                with Door(program, console="pty", settings={"TERM": "xterm"}) as door:
                    shown = door.read_local_until(LAST_MENU_LINE)
                    self.assertEqual(ENTER_FULL_SCREEN in shown, curses)
                    door.type(b"1")
                    result = door.finish()
                self.assertEqual(result.status, 0)
                self.assertEqual(result.correo, HAND_OFF[b"1"])
                errors = result.errors.decode()
                if curses:
                    self.assertEqual(errors, "")
                else:
                    lines = errors.splitlines()
                    self.assertEqual(len(lines), 1, errors)
                    self.assertTrue(lines[0].startswith(REFUSED[0]), errors)
                    self.assertIn(REFUSED[1], lines[0])


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
