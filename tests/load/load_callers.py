"""What the load test and the load benchmark share: a door in its own copy of the sample
board with COM1 on a loopback socket (listen: or an inherited fd:N, telnet or raw), the
plan of what its caller does, and the caller itself."""

import os
import re
import shutil
import socket
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE_BOARD = os.path.normpath(os.path.join(HERE, "..", "..", "examples", "board"))
ARGS = ["2400", "1", "AAA", "BBB"]

IAC, WILL, DO = 255, 251, 253
BINARY, ECHO, SGA = 0, 1, 3
OFFERS = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY])
WELCOME = b"Welcome to Quorvel\r\n \r\nPress the number of your choice\r\n \r\n"
with open(os.path.join(SAMPLE_BOARD, "BBS.MNU"), "rb") as _menu:
    MENU = b"".join(line.strip() + b"\r\n" for line in _menu.read().split(b"\r\n") if line.strip())
DISPLAY = WELCOME + MENU
LAST_MENU_LINE = b"5  Log off and hang up\r\n"
INVALID = b"Invalid number.  Select between 1 and  5\r\n"
FIELDS = b" 2400 1 AAA BBB\r\n"
GOODBYE = b"CALL GOODBYE\r\n"
HAND_OFF = {b"1": b"CALL MAILNET" + FIELDS, b"2": b"CALL SISTER" + FIELDS,
            b"3": b"CALL GAMES" + FIELDS, b"4": GOODBYE, b"5": GOODBYE}
REJECTED = set(b"6789")
# How long a caller waits for any one thing from its door.
CALLER_WAIT = 60


class CallerPlan:
    """What one caller does. kind: "entry", "last entry", "hang up", "junk" or "wait"
    (waits for the menu, then for `go` before it sends its keys)."""

    def __init__(self, kind, keys, listen, telnet):
        self.kind = kind
        self.keys = keys
        self.listen = listen
        self.telnet = telnet

    def choice(self):
        """The first key the menu rule lets through, or None."""
        for key in self.keys:
            if key not in REJECTED:
                return bytes([key])
        return None

    def rejected_before_choice(self):
        return next(i for i, key in enumerate(self.keys) if key not in REJECTED)


def expected_hand_off(plan):
    if plan.kind == "hang up":
        return GOODBYE
    return HAND_OFF.get(plan.choice())


def make_plans(count, rng):
    """A mix of callers: most choose an entry (some after turned-away digits), some a last
    entry, some hang up mid-menu, some send junk; a third on inherited sockets, a quarter
    raw."""
    plans = []
    no_iac = [b for b in range(256) if b != IAC]
    for _ in range(count):
        draw = rng.random()
        if draw < 0.6:
            kind = "entry"
            keys = bytes(rng.choice(b"6789") for _ in range(rng.randint(0, 2))) + rng.choice([b"1", b"2", b"3"])
        elif draw < 0.75:
            kind, keys = "last entry", rng.choice([b"4", b"5"])
        elif draw < 0.85:
            kind, keys = "hang up", b""
        else:
            kind = "junk"
            keys = bytes(rng.choice(no_iac) for _ in range(rng.randint(1, 64)))
            if not any(k not in REJECTED for k in keys):
                keys += b"x"
        plans.append(CallerPlan(kind, keys, listen=rng.random() < 0.67, telnet=rng.random() < 0.75))
    return plans


class DoorUnderLoad:
    """One door and its caller. `call` runs the caller (in a thread of its own); failures
    are kept in `failure` rather than raised, so one bad door does not hide the others."""

    def __init__(self, binary, root, index, plan, go=None):
        self.index = index
        self.plan = plan
        self.go = go
        self.board = os.path.join(root, "door-%03d" % index)
        shutil.copytree(SAMPLE_BOARD, self.board)
        self.received = b""
        self.failure = None
        self.status = None
        self.caller = None
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVEL_")}
        suffix = "" if plan.telnet else ",raw"
        pass_fds = ()
        boards_end = None
        if plan.listen:
            env["QUORVEL_COM1"] = "listen:127.0.0.1:0" + suffix
        else:
            with socket.socket() as listener:
                listener.bind(("127.0.0.1", 0))
                listener.listen(1)
                self.caller = socket.create_connection(listener.getsockname(), timeout=CALLER_WAIT)
                boards_end, _ = listener.accept()
            env["QUORVEL_COM1"] = "fd:%d%s" % (boards_end.fileno(), suffix)
            pass_fds = (boards_end.fileno(),)
        self.local = open(os.path.join(self.board, ".local"), "wb")
        self.process = subprocess.Popen([binary] + ARGS, cwd=self.board, env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.local,
                                        stderr=subprocess.PIPE, pass_fds=pass_fds)
        if boards_end is not None:
            boards_end.close()  # the door holds the only copy: its end ends the connection

    def _connect(self):
        if self.caller is not None:
            return
        line = self.process.stderr.readline().decode()
        found = re.search(r"waiting for a caller on [^ ]*:(\d+)", line)
        if not found:
            raise AssertionError("door %d: no waiting line, got %r" % (self.index, line))
        self.caller = socket.create_connection(("127.0.0.1", int(found.group(1))),
                                               timeout=CALLER_WAIT)

    def _read_until(self, marker):
        while marker not in self.received:
            chunk = self.caller.recv(65536)
            if not chunk:
                raise AssertionError("door %d: the line ended before %r: %r"
                                     % (self.index, marker, self.received[-200:]))
            self.received += chunk

    def _read_to_end(self):
        try:
            while True:
                chunk = self.caller.recv(65536)
                if not chunk:
                    return
                self.received += chunk
        except ConnectionResetError:
            return

    def call(self):
        try:
            self._connect()
            if self.plan.kind == "hang up":
                self._read_until(b"Welcome to Quorvel")
                self.caller.close()
                return
            self._read_until(LAST_MENU_LINE)
            if self.go is not None:
                self.go.wait()
            self.caller.sendall(self.plan.keys)
            self._read_to_end()
        except Exception as error:  # kept for the test to report with its door
            self.failure = repr(error)

    def wait_end(self, limit):
        try:
            self.status = self.process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            self.failure = self.failure or "door %d did not end" % self.index

    def hand_off(self):
        path = os.path.join(self.board, "CORREO.BAT")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def stop(self):
        """Ends the door if it still runs (this process only, by its id) and closes what
        the test holds."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.caller is not None:
            self.caller.close()
        self.process.stderr.close()
        self.local.close()
