"""What the end-to-end tests, the load test and the benchmarks share: the sample board and
what its caller is shown and leaves in CORREO.BAT, the door's fixed texts, the environment a
run gets, and small file helpers. The door itself is started by door_launcher.Door."""

import os
import re
import select
import socket
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE_BOARD = os.path.normpath(os.path.join(HERE, "..", "..", "..", "examples", "board"))
ARGS = ["2400", "1", "AAA", "BBB"]

WELCOME = b"Welcome to Quorvel\r\n \r\nPress the number of your choice\r\n \r\n"
CARRIER_LOST = b"Carrier is lost.\r\n"
# The carrier watch looks every two seconds; a lost caller is noticed within this.
CARRIER_NOTICE_LIMIT = 3.0
# The bound of every wait in these tests, in seconds; a passing run never reaches it.
WAIT = 20

# A configuration with the rate not locked and the after-call command CALL GOODBYE.
CFG = b"Sample board\r\n38400\r\nN\r\nnot used\r\nCALL GOODBYE\r\n"
AFTER_CALL = b"CALL GOODBYE\r\n"
EARLIER = b"what an earlier run left\r\n"


def sample_menu():
    """The sample board's menu lines as the caller receives them."""
    with open(os.path.join(SAMPLE_BOARD, "BBS.MNU"), "rb") as menu:
        lines = menu.read().split(b"\r\n")
    return b"".join(line.strip() + b"\r\n" for line in lines if line.strip())


def door_environment(**settings):
    """The environment of a run: ours without any QUORVEL_ setting, then `settings`
    (for example QUORVEL_COM1="local")."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVEL_")}
    env.update(settings)
    return env


def read_file(path):
    """The bytes of `path`, or None when there is no such file."""
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def read_hand_off(directory):
    """The bytes of CORREO.BAT in `directory`, or None when there is no regular file of that
    name there (a link in its place is not followed, a directory is not read)."""
    path = os.path.join(directory, "CORREO.BAT")
    if os.path.islink(path) or not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def listening_port(process):
    """The port named by the door's "waiting for a caller" line on its standard error (a
    listen: binding on port 0 names the port it was given)."""
    line = process.stderr.readline().decode()
    found = re.search(r"waiting for a caller on [^ ]*:(\d+)", line)
    if not found:
        raise AssertionError("no waiting line, got %r" % line)
    return int(found.group(1))


def receive_until(sock, marker, received=b"", limit=WAIT):
    """Reads from `sock` after what was `received` until `marker` is in it, the connection
    ends or `limit` seconds pass; gives everything received."""
    got = bytes(received)
    deadline = time.monotonic() + limit
    while marker not in got and time.monotonic() < deadline:
        ready, _, _ = select.select([sock], [], [], max(0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = sock.recv(65536)
        if not chunk:
            break
        got += chunk
    return got


def call_listening_door(process):
    """Connects as the caller of a door started with a listen: binding on 127.0.0.1; the
    caller's socket. A door that names no port is killed and the failure raised."""
    try:
        port = listening_port(process)
    except AssertionError:
        process.kill()
        raise
    return socket.create_connection(("127.0.0.1", port), timeout=WAIT)


def wait_for_end(sock, limit=WAIT):
    """Reads until the connection ends; gives what came and whether it ended."""
    got = b""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        ready, _, _ = select.select([sock], [], [], deadline - time.monotonic())
        if not ready:
            return got, False
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            return got, True
        if not chunk:
            return got, True
        got += chunk
    return got, False


def read_terminal(master, limit=0.0):
    """What the door's pseudo-terminal shows now and for up to `limit` seconds more, read
    from its master side so that the door never blocks on it."""
    got = b""
    deadline = time.monotonic() + limit
    while True:
        ready, _, _ = select.select([master], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            return got
        try:
            chunk = os.read(master, 65536)
        except OSError:
            return got
        if not chunk:
            return got
        got += chunk


def read_descriptor_until(fd, marker, limit=WAIT):
    """Reads descriptor `fd` (a pipe, a pseudo-terminal's master, a socket) until `marker`
    has come, it ends or fails, or `limit` seconds pass; gives everything read."""
    got = b""
    deadline = time.monotonic() + limit
    while marker not in got and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], max(0, deadline - time.monotonic()))
        if not ready:
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        got += chunk
    return got


# The sample board as its caller meets it: the menu after the welcome, its last line (the
# door then waits for the choice), the line that turns away a digit above the five entries,
# and what each key that passes the menu rule leaves in CORREO.BAT (any other key names a
# command file the board lacks, and the door hangs up without writing it).
MENU = sample_menu()
DISPLAY = WELCOME + MENU
LAST_MENU_LINE = b"5  Log off and hang up\r\n"
INVALID = b"Invalid number.  Select between 1 and  5\r\n"
FIELDS = b" 2400 1 AAA BBB\r\n"
GOODBYE = b"CALL GOODBYE\r\n"  # the sample configuration's after-call command
HAND_OFF = {b"1": b"CALL MAILNET" + FIELDS, b"2": b"CALL SISTER" + FIELDS,
            b"3": b"CALL GAMES" + FIELDS, b"4": GOODBYE, b"5": GOODBYE}
REJECTED = set(b"6789")


def copy_sample_board(prefix="quorvel-board-"):
    """A fresh copy of the sample board in a new temporary directory; its path."""
    from door_launcher import new_board  # the one board copier (it imports this module)
    del prefix  # new_board names its directories itself
    return new_board()
