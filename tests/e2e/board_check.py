#!/usr/bin/env python3
"""quorvel --check on a table of boards: the exact report and exit status for each, and
that the check changes no file of the board."""

import os
import subprocess
import sys
import tempfile
import unittest

from door_launcher import Door, new_board

QUORVEL = None  # path of the binary, from the command line
LIMIT = 30  # seconds a check or a query may take

HEADER = "Board check of board (the door's own reading of its files; nothing is written)\n\n"

SAMPLE_CFG = """\
QUORVEL.CFG, as the door reads it:
  1  not used           "Quorvel sample board"
  2  locked rate        "38400"
  3  rate locked        "N"
  4  not used           "not used"
  5  after-call command "CALL GOODBYE"
"""

SAMPLE_MENU = """\
BBS.MNU, as the caller sees it (5 items):
  1  "1  Echomail network exchange"
  2  "2  The sister board across town"
  3  "3  Files and door games"
  4  "4  Back to the main board"
  5  "5  Log off and hang up"
"""

TURNED_AWAY = "".join(
    "  %d        -         turned away: invalid number, the menu again\n" % key for key in range(6, 10))
OTHER_KEYS = """\
  0        hung up   nothing written: its .TXT file: error 53 "File not found"
  A..Z     hung up   nothing written: its .TXT file: error 53 "File not found"
  others   hung up   nothing written: no item file opens for the key
  (a and A read the same file, A.TXT; a key names its file with .TXT after it)
"""


def keys(line, entries, after_call='"CALL GOODBYE"'):
    """The key table for the command line `line` and the rows of keys 1 to 3."""
    rows = "".join("  %d        %s\n" % (key, row) for key, row in enumerate(entries, 1))
    return ("What each key does, for the command line \"%s\":\n  key      line      CORREO.BAT\n" % line + rows +
            "  4        hung up   %s (the after-call command)\n" % after_call +
            "  5        hung up   %s (the after-call command)\n" % after_call + TURNED_AWAY + OTHER_KEYS)


SAMPLE_KEYS = [
    'kept      "CALL MAILNET 9600 2 X Y Z"',
    'kept      "CALL SISTER 9600 2 X Y Z"',
    'kept      "CALL GAMES 9600 2 X Y Z"',
]
PORT_2 = ("  The port: COM2 at 9600 bits per second, the caller's rate from the command line.\n"
          "  Its wiring here: QUORVEL_COM2=local.\n")
# The ports the cases' command lines name, wired as a board wires them.
WIRED = {"QUORVEL_COM1": "local", "QUORVEL_COM2": "local"}
REFUSED = ('QUORVEL_COM%d="bogus" is not a line binding; accepted forms are "none" (or unset), "local", '
           '"tty:PATH", "listen:HOST:PORT", "connect:HOST:PORT", "fd:N" (these three may end in ",raw") '
           'and "stdio" (these four may end in ",utf8")')


def write(board, name, data):
    with open(os.path.join(board, name), "wb") as f:
        f.write(data)


def lf_configuration(board):
    write(board, "QUORVEL.CFG", b"Sample\n38400\nN\nnot used\nCALL GOODBYE\n")


def missing_item(board):
    os.remove(os.path.join(board, "2.TXT"))


def menu_symlink(board):
    os.rename(os.path.join(board, "BBS.MNU"), os.path.join(board, "menu"))
    os.symlink("menu", os.path.join(board, "BBS.MNU"))


def quoted_menu(board):
    write(board, "BBS.MNU", b'"Mail, news and files"\r\nGames, chat\r\nBack\r\nBye\r\n')


def four_line_configuration(board):
    write(board, "QUORVEL.CFG", b"x\r\n2400\r\nN\r\nx\r\n")


def leftovers(board):
    write(board, "CORREO.BAT", b"CALL MAILNET 2400 1 AAA BBB\r\n")
    write(board, "5.TXT", b"CALL NOWHERE\r\n")
    write(board, "X.TXT", b"\r\nCALL EMPTY\r\n")
    write(board, "3.TXT", b"CALL GAMES\x1a more")


CASES = [
    # name, board change, arguments after DIR, the ports' wiring, status, report after the header
    ("sample board", None, [], WIRED, 0,
     SAMPLE_CFG + "  The port: COM1 at 2400 bits per second, the caller's rate from the command line.\n"
     "  Its wiring here: QUORVEL_COM1=local.\n\n" +
     SAMPLE_MENU + "\n" +
     keys("2400 1 AAA BBB", ['kept      "CALL MAILNET 2400 1 AAA BBB"', 'kept      "CALL SISTER 2400 1 AAA BBB"',
                             'kept      "CALL GAMES 2400 1 AAA BBB"']) +
     "  (a sample command line; give the board's after the directory: --check DIR RATE PORT A B)\n\n"
     "No warnings: the door runs every key as the table shows.\n"),
    ("LF line ends", lf_configuration, ["9600", "2", "x", "y z"], WIRED, 2,
     'QUORVEL.CFG, as the door reads it:\n'
     '  1  not used           "Sample38400Nnot usedCALL GOODBYE"\n'
     '  2  locked rate        missing: error 62 "Input past end of file"\n\n' + SAMPLE_MENU +
     "\nNo key is taken: every run ends at the start-up route before the menu.\n\n"
     "error: QUORVEL.CFG holds 1 value, not five: every run ends at the start-up route, CORREO.BAT gets an "
     "empty line (CR LF) and the door hangs up\n"
     "warning: QUORVEL.CFG: 5 line ends are LF alone: the door drops a lone LF, so those lines run together "
     "into one (as shown above)\n"
     "The door cannot run this board as it should.\n"),
    ("missing item", missing_item, ["9600", "2", "x", "y z"], WIRED, 1,
     SAMPLE_CFG + PORT_2 + "\n" + SAMPLE_MENU + "\n" +
     keys("9600 2 X Y Z", [SAMPLE_KEYS[0], 'hung up   nothing written: its .TXT file: error 53 "File not found"',
                           SAMPLE_KEYS[2]]) + "\n"
     'warning: menu entry 2 has no readable 2.TXT: the key 2 hangs up and writes nothing (error 53 "File not '
     'found")\n1 warning.\n'),
    ("symbolic link", menu_symlink, ["9600", "2", "x", "y z"], WIRED, 2,
     SAMPLE_CFG + PORT_2 + "\n" + 'BBS.MNU cannot be read: error 75 "Path/File access error"\n\n'
     'error: BBS.MNU cannot be read (error 75 "Path/File access error"): the caller gets the welcome lines, '
     "then the door hangs up and writes nothing\n"
     "warning: BBS.MNU is a symbolic link: the door never follows one and refuses the file (error 75)\n"
     "The door cannot run this board as it should.\n"),
    ("quoted menu line with commas", quoted_menu, ["9600", "2", "x", "y z"], WIRED, 0,
     SAMPLE_CFG + PORT_2 + "\n" +
     'BBS.MNU, as the caller sees it (5 items):\n  1  "Mail, news and files"\n  2  "Games"\n  3  "chat"\n'
     '  4  "Back"\n  5  "Bye"\n\n' + keys("9600 2 X Y Z", SAMPLE_KEYS) +
     "\nNo warnings: the door runs every key as the table shows.\n"),
    ("four-line configuration", four_line_configuration, ["9600", "2", "x", "y z"], WIRED, 2,
     'QUORVEL.CFG, as the door reads it:\n  1  not used           "x"\n  2  locked rate        "2400"\n'
     '  3  rate locked        "N"\n  4  not used           "x"\n'
     '  5  after-call command missing: error 62 "Input past end of file"\n\n' + SAMPLE_MENU +
     "\nNo key is taken: every run ends at the start-up route before the menu.\n\n"
     "error: QUORVEL.CFG holds 4 values, not five: every run ends at the start-up route, CORREO.BAT gets an "
     "empty line (CR LF) and the door hangs up\n"
     "The door cannot run this board as it should.\n"),
    ("left-over hand-off, unreached and empty items, Ctrl-Z", leftovers, ["9600", "2", "x", "y z"], WIRED, 1,
     SAMPLE_CFG + PORT_2 + "\n" + SAMPLE_MENU + "\n" +
     keys("9600 2 X Y Z", SAMPLE_KEYS).replace(
         '  A..Z     hung up   nothing written: its .TXT file: error 53 "File not found"\n',
         '  X        kept      " 9600 2 X Y Z"\n'
         '  letters  hung up   nothing written: its .TXT file: error 53 "File not found"\n') + "\n"
     "warning: 5.TXT: no key reaches it (the key 5: the after-call command)\n"
     "warning: X.TXT: its first item is empty, so the hand-off line begins with a blank\n"
     "warning: 3.TXT: the last line has no line end (the door still reads it)\n"
     "warning: 3.TXT: a Ctrl-Z at byte 11 ends the file for the door: the 5 bytes after it are never read\n"
     "warning: CORREO.BAT is left from an earlier run: the door leaves it unchanged when a run hangs up on an "
     "error or at the idle limit, so the board should delete it before each run\n"
     "5 warnings.\n"),
    # the wiring of the command line's port, as the environment has it
    ("port not wired", None, ["9600", "2", "x", "y z"], {"QUORVEL_COM1": "local"}, 1,
     SAMPLE_CFG + PORT_2.replace("QUORVEL_COM2=local", "none, QUORVEL_COM2 is not set") + "\n" + SAMPLE_MENU +
     "\n" + keys("9600 2 X Y Z", SAMPLE_KEYS) + "\n"
     "warning: QUORVEL_COM2 is not set here: the board must set it when it starts the door (see quorvel(1)); "
     "without it the door reports an invalid port, waits for a local key, and the run ends as a lost carrier\n"
     "1 warning.\n"),
    # only the command line's port decides a run: another port's wiring that fails here leaves
    # that port without a UART
    ("wiring of the door's port refused", None, ["9600", "2", "x", "y z"], dict(WIRED, QUORVEL_COM2="bogus"), 2,
     SAMPLE_CFG + "  The port: never opened, the door refuses the wiring.\n\n" + SAMPLE_MENU +
     "\nNo key is taken: every run ends at the start-up route before the menu.\n\n"
     "error: " + REFUSED % 2 + ": the door refuses the wiring, and every run ends at the start-up route with the "
     "after-call command, the port never opened\n"
     "The door cannot run this board as it should.\n"),
    ("wiring of another port refused", None, ["9600", "2", "x", "y z"], dict(WIRED, QUORVEL_COM3="bogus"), 1,
     SAMPLE_CFG + PORT_2 + "\n" + SAMPLE_MENU + "\n" + keys("9600 2 X Y Z", SAMPLE_KEYS) + "\n"
     "warning: " + REFUSED % 3 + ": COM3 has no UART in a run with this wiring, and the run goes on (only the "
     "command line's port decides it)\n"
     "1 warning.\n"),
    ("devices missing here", None, ["9600", "2", "x", "y z"],
     dict(QUORVEL_COM2="tty:/nonexistent/ttyS1", QUORVEL_COM4="tty:/nonexistent/ttyUSB0"), 1,
     SAMPLE_CFG + PORT_2.replace("local", "tty:/nonexistent/ttyS1") + "\n" + SAMPLE_MENU + "\n" +
     keys("9600 2 X Y Z", SAMPLE_KEYS) + "\n"
     'warning: QUORVEL_COM2: cannot open "/nonexistent/ttyS1": No such file or directory: with this wiring every '
     "run ends at the start-up route with the after-call command, the port never opened\n"
     'warning: QUORVEL_COM4: cannot open "/nonexistent/ttyUSB0": No such file or directory: COM4 has no UART in a '
     "run with this wiring, and the run goes on (only the command line's port decides it)\n"
     "2 warnings.\n"),
]


def snapshot(directory):
    """Every entry's name, kind, bytes and modification time."""
    seen = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        status = os.lstat(path)
        data = None
        if not os.path.islink(path):
            with open(path, "rb") as f:
                data = f.read()
        seen[name] = (status.st_mode, status.st_mtime_ns, data)
    return seen


def run_quorvel(directory, args, **settings):
    """quorvel with `args` and no port bound, run in `directory`; its DoorResult."""
    with Door(QUORVEL, binding=None, directory=directory, args=args, settings=settings) as run:
        return run.finish(LIMIT)


class BoardCheck(unittest.TestCase):
    def test_reports(self):
        for name, change, args, wiring, status, report in CASES:
            with self.subTest(board=name), tempfile.TemporaryDirectory() as root:
                board = new_board(files={"README.md": None}, root=root, name="board")
                if change:
                    change(board)
                before = snapshot(board)
                done = run_quorvel(root, ["--check", "board"] + args, **wiring)
                self.assertEqual(done.local.decode(), HEADER + report)
                self.assertEqual(done.status, status)
                self.assertEqual(done.errors, b"")
                self.assertEqual(snapshot(board), before)

    def test_missing_directory(self):
        with tempfile.TemporaryDirectory() as elsewhere:
            done = run_quorvel(elsewhere, ["--check", "/nonexistent/board"])
        self.assertEqual(done.status, 2)
        self.assertEqual(done.local, b"")
        self.assertIn(b"cannot read the directory /nonexistent/board", done.errors)

    def test_a_huge_menu_is_read_in_bounded_memory(self):
        # 128 MiB: a first line whose CR LF straddles the check's 4096-byte reads, then a
        # sparse tail of NUL bytes (which the door drops).
        size = 128 << 20
        with tempfile.TemporaryDirectory() as root:
            board = new_board(files={"README.md": None}, root=root, name="board")
            with open(os.path.join(board, "BBS.MNU"), "wb") as menu:
                menu.write(b"x" * 4095 + b"\r\n")
                menu.truncate(size)
            with tempfile.TemporaryFile() as error_file:
                # Reaped here, not by Popen, for the child's own peak memory.
                check = subprocess.Popen([QUORVEL, "--check", "board"], cwd=root, stdout=subprocess.PIPE,
                                         stderr=error_file)
                report = check.stdout.read().decode()
                check.stdout.close()
                _, status, usage = os.wait4(check.pid, 0)
                check.returncode = os.waitstatus_to_exitcode(status)
                error_file.seek(0)
                errors = error_file.read()
        self.assertEqual(errors, b"")
        self.assertNotIn("CR alone", report)
        self.assertNotIn("LF alone", report)
        self.assertIn("BBS.MNU: %d NUL bytes, which the door drops" % (size - 4097), report)
        self.assertEqual(check.returncode, 1, report)
        self.assertLess(usage.ru_maxrss, 32 << 10, "peak memory in KiB")


class SelfQueries(unittest.TestCase):
    def test_help_and_version_touch_nothing(self):
        for word, expected in (("--help", b"Usage: quorvel RATE PORT"), ("--version", b"quorvel ")):
            with self.subTest(word=word), tempfile.TemporaryDirectory() as board:
                done = run_quorvel(board, [word], QUORVEL_LOG=os.path.join(board, "log"))
                self.assertEqual(done.status, 0)
                self.assertTrue(done.local.startswith(expected), done.local)
                self.assertEqual(done.errors, b"")
                self.assertEqual(os.listdir(board), [])

    def test_help_among_other_words_is_the_doors(self):
        with tempfile.TemporaryDirectory() as board:
            done = run_quorvel(board, ["--help", "x"])
            self.assertEqual(done.status, 0)
            self.assertIn(b"Illegal function call", done.local)


if __name__ == "__main__":
    QUORVEL = sys.argv.pop(1)
    unittest.main()
