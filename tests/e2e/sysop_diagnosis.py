#!/usr/bin/env python3
"""The sysop's diagnostic lines with the real binary: each failure the door meets in silence
(or with its own words that blame QUORVEL.CFG) gives its one line on standard error, and the
run still ends as the door's rules say; a door whose standard error is the caller's
pseudo-terminal sends none of them to the caller and leaves them in the run log."""

import os
import shutil
import sys
import tempfile
import unittest

from door_e2e import AFTER_CALL, ARGS, EARLIER, WELCOME
from door_launcher import Door, new_board
from other_user import as_user, can_switch_user

QUORVEL = None  # path of the binary, from the command line

NO_BOARD = object()  # the door started in an empty directory
ON_PORT_2 = ["2400", "2", "AAA", "BBB"]
COMMAND_LINE = b"quorvel: the door needs the board's four fields: quorvel RATE PORT THIRD REST... " \
               b"(see quorvel --help)\n"
PASSED_OVER = b"CALL MAILNET 2400 1 AAA BBB\r\n"


def not_wired(port, why):
    return b"quorvel: COM%d is not wired: %s (see quorvel(1))\n" % (port, why)


def directory_in_place_of(name):
    """A board change: a directory where the file `name` belongs."""
    return lambda board: os.mkdir(os.path.join(board, name))


def read_only(name):
    return lambda board: os.chmod(os.path.join(board, name), 0o444)


# name, QUORVEL_COM1, command line, board files over the sample board's (None removes one)
# or NO_BOARD, a change made to the board, the local keys, the line on standard error
# ({dir} is the board directory), CORREO.BAT after the run.
CASES = [
    # the command line
    ("no arguments", "local", [], {}, None, None, COMMAND_LINE, EARLIER),
    ("-h", "local", ["-h"], {}, None, None, COMMAND_LINE, EARLIER),
    # the command line's port without wiring: the door's own text blames QUORVEL.CFG
    ("COM1 unset", None, ARGS, {}, None, None, not_wired(1, b"QUORVEL_COM1 is not set"), AFTER_CALL),
    ("port 2, only COM1 wired", "local", ON_PORT_2, {}, None, None, not_wired(2, b"QUORVEL_COM2 is not set"),
     AFTER_CALL),
    ("COM1 none", "none", ARGS, {}, None, None, not_wired(1, b'QUORVEL_COM1 is "none"'), AFTER_CALL),
    ("port field not a digit", "local", ["2400", "COM1", "AAA", "BBB"], {}, None, None,
     b'quorvel: the command line\'s PORT "C" is no serial port: the door takes its first character, 1 to 4 '
     b'(see quorvel(1))\n', AFTER_CALL),
    # board files that cannot be read
    ("no board here", "local", ARGS, NO_BOARD, None, b"1",
     b'quorvel: cannot read QUORVEL.CFG in {dir}: error 53 "File not found"; CORREO.BAT got an empty line\n',
     b"\r\n"),
    ("QUORVEL.CFG missing", "local", ARGS, {"QUORVEL.CFG": None}, None, b"1",
     b'quorvel: cannot read QUORVEL.CFG in {dir}: error 53 "File not found"; CORREO.BAT got an empty line\n',
     b"\r\n"),
    ("QUORVEL.CFG a directory", "local", ARGS, {"QUORVEL.CFG": None}, directory_in_place_of("QUORVEL.CFG"), b"1",
     b'quorvel: cannot read QUORVEL.CFG in {dir}: error 75 "Path/File access error"; CORREO.BAT got an empty '
     b'line\n', b"\r\n"),
    ("QUORVEL.CFG of four values", "local", ARGS, {"QUORVEL.CFG": b"x\r\n2400\r\nN\r\nx\r\n"}, None, b"1",
     b'quorvel: cannot read QUORVEL.CFG in {dir} after 4 values: error 62 "Input past end of file"; CORREO.BAT '
     b'got an empty line\n', b"\r\n"),
    ("BBS.MNU missing", "local", ARGS, {"BBS.MNU": None}, None, b"1",
     b'quorvel: cannot read BBS.MNU in {dir}: error 53 "File not found"; CORREO.BAT left as it was\n', EARLIER),
    ("item file missing", "local", ARGS, {}, None, b"0",
     b'quorvel: cannot read 0.TXT (the item file of the key "0") in {dir}: error 53 "File not found"; CORREO.BAT '
     b'left as it was\n', EARLIER),
    # CORREO.BAT that cannot be written: the caller is hung up on after the key
    ("CORREO.BAT read-only", "local", ARGS, {}, read_only("CORREO.BAT"), b"1",
     b'quorvel: cannot write CORREO.BAT in {dir}: error 75 "Path/File access error"; the door hangs up, '
     b'CORREO.BAT left as it was\n', EARLIER),
    # no diagnosis where nothing went wrong
    ("an entry chosen", "local", ARGS, {}, None, b"1", b"", PASSED_OVER),
]


def board_for(files, change):
    board = new_board(base=None, files={"CORREO.BAT": EARLIER}) if files is NO_BOARD else \
        new_board(files=dict({"CORREO.BAT": EARLIER}, **files))
    if change:
        change(board)
    return board


class SilentCases(unittest.TestCase):
    def test_each_gets_its_line(self):
        for name, binding, args, files, change, keys, line, correo in CASES:
            with self.subTest(name):
                board = board_for(files, change)
                try:
                    with Door(QUORVEL, binding=binding, args=args, keys=keys, directory=board) as door:
                        result = door.finish()
                    self.assertEqual(result.status, 0)
                    self.assertEqual(result.errors, line.replace(b"{dir}", os.path.realpath(board).encode()))
                    self.assertEqual(result.correo, correo)
                finally:
                    os.chmod(board, 0o755)
                    shutil.rmtree(board, ignore_errors=True)

    def test_a_local_line_with_no_more_local_input_waits_for_the_idle_limit(self):
        # The wait after a turned-away 9 has one poll less to its limit.
        for keys, polls in [(None, b"300000"), (b"9", b"299999")]:
            with self.subTest(keys=keys), Door(QUORVEL, binding="local", keys=keys) as door:
                self.assertEqual(door.read_error_line(),
                                 b"quorvel: no key can come (QUORVEL_COM1=local, and the local input has ended): the "
                                 b"door waits up to its idle limit, " + polls + b" polls of 1 ms (300 s), then hangs "
                                 b"up without writing CORREO.BAT\n")
                self.assertIsNone(door.process.poll())  # still waiting


@unittest.skipUnless(can_switch_user(), "needs root, setpriv and the user nobody")
class BoardDirectoryNotWritable(unittest.TestCase):
    def test_the_caller_is_hung_up_on_after_the_key(self):
        with tempfile.TemporaryDirectory() as parent:
            os.chmod(parent, 0o755)
            board = new_board(root=parent, name="board")
            for entry in os.listdir(board):
                os.chmod(os.path.join(board, entry), 0o644)
            os.chmod(board, 0o555)
            with Door(QUORVEL, keys=b"1", directory=board, wrap=as_user) as door:
                result = door.finish()
            os.chmod(board, 0o755)
        self.assertEqual(result.status, 0)
        self.assertIn(b"1  Echomail network exchange\r\n", result.local)
        self.assertEqual(result.errors, b'quorvel: cannot write CORREO.BAT in %s: error 75 "Path/File access error"; '
                                        b'the door hangs up, CORREO.BAT left as it was\n' % board.encode())
        self.assertIsNone(result.correo)


class StandardErrorOnTheCallersLine(unittest.TestCase):
    """A board that runs the door on a pseudo-terminal with all three standard streams on it:
    the diagnosis goes to the run log, never to the caller."""

    def run_on_the_callers_terminal(self, log, **door):
        with Door(QUORVEL, binding="stdio", console="pty", errors_on_console=True,
                  settings={"QUORVEL_LOG": log}, **door) as run:
            return run.finish()

    def test_the_line_is_in_the_run_log_only(self):
        cases = [
            ("BBS.MNU missing", {"files": {"BBS.MNU": None}}, WELCOME,
             b'cannot read BBS.MNU in {dir}: error 53 "File not found"; CORREO.BAT left as it was'),
            ("no arguments", {"args": []}, b"", COMMAND_LINE[len(b"quorvel: "):-1]),
        ]
        for name, door, caller_gets, line in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                log = os.path.join(root, "quorvel.log")
                board = os.path.join(root, "board")
                result = self.run_on_the_callers_terminal(log, root=root, name="board", **door)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.local, caller_gets)  # the caller's terminal: the door's text only
                with open(log, "rb") as f:
                    logged = [entry.split(b"] ", 1)[1] for entry in f.read().splitlines()]
                self.assertIn(b"diagnosis: " + line.replace(b"{dir}", os.path.realpath(board).encode()), logged)

    def test_without_a_run_log_the_line_is_dropped(self):
        with Door(QUORVEL, binding="stdio", console="pty", errors_on_console=True, files={"BBS.MNU": None}) as run:
            result = run.finish()
        self.assertEqual((result.status, result.local), (0, WELCOME))


if __name__ == "__main__":
    QUORVEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
