#!/usr/bin/env python3
"""The two board checks against the programs they speak for: on a table of boards (odd menus,
quoted commas, Ctrl-Z, empty lines, missing and unreadable item files, LF line ends, locked
and unlocked rates), for every kind of key, what `quorvel --check` says the key leaves in
CORREO.BAT is what a real run of the door with that key left there, and the target
`quorvel-node --check` names for the key is the one a real call through the runner started
(none where it names none)."""

import concurrent.futures
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

from door_e2e import ARGS, WAIT, door_environment, read_hand_off
from door_launcher import new_board, wait_for_status
from node_board import runner_path, write_target
from reading import read_until

QUORVEL = None  # path of the binary, from the command line
CHOICE_PROMPT = b"Press the number of your choice\r\n \r\n"
INVALID = b"Invalid number.  Select between 1 and"
# Every kind of key: each digit (the menu's entries, its last two, 0 and the ones beyond
# the count), a letter in both cases and another letter.
KEYS = "1234567890AaZ"
# The targets of the hand-off directory: each records how it was started, in the node
# directory it runs in. MISSING is named by items but is not there.
TARGETS = ("MAILNET", "SISTER", "GAMES", "GOODBYE", "NEWS", "BYE")
RECORD = "RAN"

CFG = b"Oracle board\r\n38400\r\nN\r\nnot used\r\nCALL GOODBYE\r\n"
LOCKED_CFG = b"Oracle board\r\n19200\r\nY\r\nnot used\r\nCALL BYE now\r\n"


def menu(count):
    return b"".join(b"%d  Entry number %d\r\n" % (n, n) for n in range(1, count + 1))


def items(*keys, target="MAILNET"):
    return {"%s.TXT" % key: b"CALL %s %s\r\n" % (target.encode(), key.encode()) for key in keys}


# (name, files over an empty board, what else to make: "link:NAME" a symbolic link in place
# of NAME, "dir:NAME" a directory), every board with QUORVEL.CFG unless it says otherwise.
BOARDS = [
    ("one entry", {"BBS.MNU": menu(1), **items("0", "1")}, ()),
    ("two entries", {"BBS.MNU": menu(2), **items("0", "1", "2", "A")}, ()),
    ("three entries", {"BBS.MNU": menu(3), **items("1", "2", "3")}, ()),
    ("the sample's five", {"BBS.MNU": menu(5), "1.TXT": b"CALL MAILNET\r\n", "2.TXT": b"CALL SISTER\r\n",
                           "3.TXT": b"CALL GAMES\r\n"}, ()),
    ("nine entries", {"BBS.MNU": menu(9), **items(*"1234567", target="NEWS")}, ()),
    ("ten entries", {"BBS.MNU": menu(10), **items(*"123456789", target="GAMES")}, ()),
    ("twelve entries", {"BBS.MNU": menu(12), **items(*"1234589", target="SISTER")}, ()),
    ("no entries", {"BBS.MNU": b"", **items("0", "1", "A")}, ()),
    ("a quoted comma", {"BBS.MNU": b'"1  Mail, news and files"\r\n"2  Games, all"\r\n3  Log off\r\n',
                        **items("1", "2", "3")}, ()),
    ("an unquoted comma", {"BBS.MNU": b"1  Mail, news\r\n2  Games\r\n3  Bye\r\n", **items(*"1234")}, ()),
    ("Ctrl-Z in the menu", {"BBS.MNU": menu(3) + b"\x1a" + b"4  Never read\r\n5  Nor this\r\n",
                            **items(*"12345")}, ()),
    ("empty lines", {"BBS.MNU": b"1  One\r\n\r\n\r\n2  Two\r\n3  Three\r\n", **items(*"12345")}, ()),
    ("LF line ends", {"BBS.MNU": b"1  One\n2  Two\n3  Three\n4  Four\n", **items(*"1234")}, ()),
    ("LF ends in an item", {"BBS.MNU": menu(4), "1.TXT": b"CALL GAMES\nCALL NEWS\n", "2.TXT": b"CALL NEWS\n"}, ()),
    ("a missing item", {"BBS.MNU": menu(5), **items("1", "3")}, ()),
    ("an unreadable item", {"BBS.MNU": menu(5), **items("1", "3")}, ("link:2.TXT",)),
    ("an item that is a directory", {"BBS.MNU": menu(4), **items("2")}, ("dir:1.TXT",)),
    ("an empty item", {"BBS.MNU": menu(4), "1.TXT": b"", "2.TXT": b"\r\n", **items("3")}, ()),
    ("Ctrl-Z in an item", {"BBS.MNU": menu(4), "1.TXT": b"\x1aCALL GAMES\r\n",
                           "2.TXT": b"CALL NEWS\x1a more\r\n"}, ()),
    ("a quoted item", {"BBS.MNU": menu(4), "1.TXT": b'"CALL NEWS, daily"\r\n', "2.TXT": b"CALL NEWS, daily\r\n"},
     ()),
    ("a target that is not there", {"BBS.MNU": menu(4), **items("1", "2", target="MISSING")}, ()),
    ("letter items", {"BBS.MNU": menu(3), **items("A", "Z", "0", target="GAMES")}, ()),
    ("a locked rate", {"QUORVEL.CFG": LOCKED_CFG, "BBS.MNU": menu(5), **items(*"123")}, ()),
    ("a locked rate, one entry", {"QUORVEL.CFG": LOCKED_CFG, "BBS.MNU": menu(1), **items("0")}, ()),
]

QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')


def unquote(text):
    """The bytes a check's quoted text stands for (\\" \\\\ and \\xHH escaped)."""
    return re.sub(rb"\\x([0-9A-F]{2})|\\(.)", lambda m: bytes([int(m.group(1), 16)]) if m.group(1) else m.group(2),
                  text.encode("latin-1"))


def door_check_rows(report):
    """The door check's table: {key: (line kept or hung up, what CORREO.BAT gets)} for each digit and letter,
    a letter's row taken from its group when it has none of its own."""
    lines = report.splitlines()
    start = lines.index("  key      line      CORREO.BAT") + 1
    rows, shared = {}, None
    for row in lines[start:]:
        if row.startswith("  ("):
            break
        key, line, rest = row[2:11].strip(), row[11:21].strip(), row[21:]
        if key in ("A..Z", "letters"):
            shared = (line, rest)
        else:
            rows[key] = (line, rest)
    for letter in "ABCDEFGHIJKLMNOPQRSTUVWXYZ":
        rows.setdefault(letter, shared)
    return rows


def expected_hand_off(row):
    """What CORREO.BAT holds after the key whose door check row is `row` (None: no file),
    or "turned away"."""
    line, rest = row
    if line == "-":
        return "turned away"
    if rest.startswith("nothing written"):
        return None
    if rest.startswith("CORREO.BAT left empty"):
        return b""
    return unquote(QUOTED.match(rest).group(1)) + b"\r\n"


def node_check_targets(report):
    """The runner's part of its check: {key: the target's path, or None when the runner
    starts none} for each key that writes a line."""
    lines = report.splitlines()
    start = lines.index("  key      target") + 1
    targets = {}
    for row in lines[start:]:
        if not row.startswith("  "):
            break
        outcome = row[11:]
        found = re.match(r'found: "(.*)"', outcome)
        targets[row[2]] = found.group(1) if found else None
    return targets


def run_door(board, key):
    """A real run of the door in `board` with `key` at the local keyboard: what it left in
    CORREO.BAT, or "turned away" when it showed the menu again."""
    path = os.path.join(board, "CORREO.BAT")
    if os.path.lexists(path):
        os.remove(path)
    process = subprocess.Popen([os.path.abspath(QUORVEL)] + ARGS, cwd=board, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=door_environment(QUORVEL_COM1="local"))
    try:
        # The keyboard stays open: a key turned away leaves the door waiting for the next.
        process.stdin.write(key.encode())
        process.stdin.flush()
        shown = read_until(process.stdout.fileno(), INVALID, WAIT).data
        if INVALID in shown:
            process.kill()
            process.wait()
            return "turned away"
        wait_for_status(process, WAIT, "the door")
        return read_hand_off(board)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stdin.close()
        process.stdout.close()


def run_call(board, handoff, key, way_out):
    """A real call through the runner with `key` sent once the door has prompted: the target
    it started (its path as started) and its arguments, None for none, or "turned away" (the
    call then ends with the key `way_out`)."""
    record = os.path.join(board, "nodes", "1", RECORD)
    if os.path.exists(record):
        os.remove(record)
    ours, theirs = socket.socketpair()
    with ours, theirs:
        argv = [runner_path(QUORVEL), "--door", os.path.abspath(QUORVEL), "--handoff", handoff, board, "1", "--"]
        process = subprocess.Popen(argv + ARGS, stdin=theirs, stdout=theirs, stderr=subprocess.DEVNULL,
                                   env=door_environment())
        theirs.close()
        turned_away = False
        try:
            if CHOICE_PROMPT in read_until(ours, CHOICE_PROMPT, WAIT).data:
                ours.sendall(key.encode())
            turned_away = INVALID in read_until(ours, INVALID, WAIT).data
            if turned_away:
                # Nothing ran for the key; a way out of the menu then ends the call.
                turned_away = not os.path.exists(record)
                ours.sendall(way_out.encode())
                read_until(ours, None, WAIT)
            wait_for_status(process, WAIT, "the runner")
        finally:
            if process.poll() is None:
                process.send_signal(signal.SIGKILL)
                process.wait()
    if turned_away:
        return "turned away"
    if not os.path.exists(record):
        return None
    with open(record, "rb") as f:
        started = f.read().decode("latin-1").split("\n")[:-1]
    return started[0], started[1:]


def make_board(root, name, files, extras):
    board = new_board(base=None, root=root, files={"QUORVEL.CFG": CFG, **files},
                      name=re.sub(r"[^a-z0-9]+", "-", name.lower()))
    for extra in extras:
        kind, file_name = extra.split(":")
        path = os.path.join(board, file_name)
        if kind == "link":
            os.symlink("1.TXT", path)
        else:
            os.mkdir(path)
    return board


def check(argv, **settings):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT,
                            env=door_environment(**settings))
    return result.stdout.decode("latin-1")


def differences(root, handoff, name, files, extras):
    """What the checks say and the programs do differently on one board: one line each."""
    board = make_board(root, name, files, extras)
    found = []
    door_report = check([QUORVEL, "--check", board] + ARGS, QUORVEL_COM1="local")
    door_rows = door_check_rows(door_report)
    # The last entry's key, which a menu that turns keys away can always be left by.
    entries = int(re.search(r"BBS.MNU, as the caller sees it \((\d+) items\)", door_report).group(1))
    way_out = str(entries) if 1 <= entries <= 9 else "0"
    node_report = check([runner_path(QUORVEL), "--check", "--door", QUORVEL, "--handoff", handoff, board, "--"] + ARGS)
    targets = node_check_targets(node_report)
    for key in KEYS:
        row = door_rows[key.upper()]
        said = expected_hand_off(row)
        did = run_door(board, key)
        if said != did:
            found.append("%s, key %s: the door check says %r, the door left %r" % (name, key, said, did))
    # The runner copies no link or directory into its node: a board with one is no node's.
    if extras:
        return found
    for key in KEYS:
        said = targets.get(key.upper())
        if door_rows[key.upper()][0] == "-":
            said = "turned away"
        elif said is not None:
            # The target's arguments: the words of the door's line after CALL and its name.
            said = (said, expected_hand_off(door_rows[key.upper()]).decode("latin-1").split()[2:])
        did = run_call(board, handoff, key, way_out)
        if said != did:
            found.append("%s, key %s: the runner's check says %r, the runner started %r" % (name, key, said, did))
    return found


class CheckOracle(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="quorvel-oracle-")
        self.handoff = os.path.join(self.root, "handoff")
        os.mkdir(self.handoff)
        for target in TARGETS:
            write_target(self.handoff, target.lower(), 'printf "%%s\\n" "$0" "$@" > %s\n' % RECORD)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_the_checks_say_what_the_programs_do(self):
        self.assertGreaterEqual(len(BOARDS), 20)
        jobs = min(8, os.cpu_count() or 1)
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            results = list(pool.map(lambda board: differences(self.root, self.handoff, *board), BOARDS))
        found = [line for result in results for line in result]
        if found:
            self.fail("\n".join(found))


if __name__ == "__main__":
    QUORVEL = sys.argv.pop(1)
    unittest.main()
