"""A board stand-in for the node runner's end-to-end tests: it accepts a telnet caller,
puts the caller's client in character mode and starts quorvel-node for the call the way a
Linux board starts a door, in one of three modes:

    pty       the runner on a pseudo-terminal (its own session, the terminal its
              controlling one and its standard input, output and error) whose master is
              relayed to the caller; a caller who hangs up makes the board send SIGHUP to
              the runner
    connect   the board listens on a loopback port, starts the runner with
              QUORVEL_COM1=connect:127.0.0.1:PORT (or {port} in the door entry's
              arguments) and relays between the caller and the connection it receives
    socket    the board hands the caller's connection over as a descriptor of the runner
              ({handle} in the door entry, and in the drop file it writes)

A board may start the runner from a door entry of its own: the runner's arguments with the
board's placeholders ({node}, {dropfile}, {port}, {handle}) filled in per call, and an
environment of its own that replaces the test's whole; and it may write a drop file for the
call into a directory of the node's beside the board.

Also a scripted telnet caller, a hand-off directory made from the sample one (its targets
replaced by stand-ins, or as it is with its sister entry calling a given board), and a
check that no process of a run is left."""

import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

from door_e2e import ARGS, SAMPLE_BOARD, WAIT, door_environment, read_file
from door_launcher import become_controlling_terminal, new_board
from reading import read_some
from run_processes import process_group_members
from telnet import DO, DONT, ECHO, IAC, SB, SE, SGA, WILL, WONT, doubled_iac

SAMPLE_HANDOFF = os.path.join(os.path.dirname(SAMPLE_BOARD), "handoff")
CHARACTER_MODE = bytes([IAC, WILL, ECHO, IAC, WILL, SGA])

# What the sample hand-off directory's targets and the ones added here greet with.
GREETINGS = {
    "1": b"Welcome to the mail network",
    "2": b"Welcome to the sister board",
    "3": b"Welcome to the games",
}
GOODBYE = b"Thank you for calling. Goodbye!"


def runner_path(door):
    return os.path.join(os.path.dirname(os.path.abspath(door)), "quorvel-node")


def answer_caller(connection, argv, env, start=subprocess.Popen, **popen):
    """A board's answer to a telnet caller it accepted, as a small Linux board gives it:
    character mode offered (the board will echo and suppress go-ahead, so the client sends
    each key as typed), then `argv` (a runner's command line) started in a session of its
    own with the connection as a descriptor (QUORVEL_COM1=fd:N in `env`), standard input and
    output /dev/null, by `start` with `popen` besides. The runner's process, or None when the
    caller has gone already; the connection is closed here either way (the runner holds the
    only copy)."""
    with connection:
        try:
            connection.sendall(CHARACTER_MODE)
        except OSError:
            return None
        fd = connection.fileno()
        return start(argv, env=dict(env, QUORVEL_COM1="fd:%d" % fd), pass_fds=(fd,),
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, start_new_session=True,
                     **popen)


def write_target(directory, name, body):
    """An executable shell script `name` in `directory`."""
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


def copy_sample_handoff(path=None):
    """A copy of the sample hand-off directory at `path` (None: a new temporary directory),
    with the modes the package installs whatever the checkout's (the directory the runner's
    alone, the targets 0755): the runner starts nothing its group or others may write."""
    if path is None:
        path = new_board(base=SAMPLE_HANDOFF)
    else:
        shutil.copytree(SAMPLE_HANDOFF, path)
    os.chmod(path, 0o700)
    for name in os.listdir(path):
        os.chmod(os.path.join(path, name), 0o755)
    return path


def make_node_directory(path):
    """The node directory `path` made beforehand as the runner makes it, whatever the umask:
    its nodes' directory 0755 (when missing), the node 0700, both the runner's own."""
    nodes = os.path.dirname(path)
    if not os.path.isdir(nodes):
        os.makedirs(nodes)
        os.chmod(nodes, 0o755)
    os.mkdir(path)
    os.chmod(path, 0o700)


def make_handoff():
    """A hand-off directory made from the sample one, its targets replaced by stand-ins that
    greet the caller (so a test sees which one ran, the after-call command's included) and
    one that prints its arguments. The sample's own targets (the gateway, the samples' one
    line) are tested on their own."""
    handoff = copy_sample_handoff()
    for sample in ("mailnet", "games"):
        os.remove(os.path.join(handoff, sample))
    write_target(handoff, "MailNet", "printf 'Welcome to the mail network (%s)\\r\\n' \"$*\"\n")
    write_target(handoff, "sister", "printf 'Welcome to the sister board, caller at %s bps\\r\\n' \"$1\"\n")
    write_target(handoff, "GAMES", "printf 'Welcome to the games\\r\\n'\n")
    write_target(handoff, "goodbye", "trap '' PIPE\nprintf '\\r\\nThank you for calling. Goodbye!\\r\\n' 2>/dev/null\nexit 0\n")
    write_target(handoff, "echoargs", "for word in \"$@\"; do printf '[%s]\\r\\n' \"$word\"; done\n")
    return handoff


def sample_handoff(root, sister_address):
    """A copy of the sample hand-off directory whose sister entry calls `sister_address`:
    the one line a sysop changes."""
    handoff = copy_sample_handoff(os.path.join(tempfile.mkdtemp(dir=root), "handoff"))
    path = os.path.join(handoff, "sister")
    with open(path) as f:
        script = f.read()
    changed, count = re.subn(r"(?m)^sister=.*$", "sister=" + sister_address, script)
    assert count == 1, "the sample's sister entry names its address on one line"
    with open(path, "w") as f:
        f.write(changed)
    return handoff


def strip_telnet(data, state):
    """The caller's bytes without telnet commands; `state` (a one-item list) carries a
    command cut between reads."""
    out = bytearray()
    for byte in data:
        pending = state[0]
        if pending == b"":
            if byte == IAC:
                state[0] = b"\xff"
            else:
                out.append(byte)
        elif pending == b"\xff":
            if byte == IAC:
                out.append(IAC)
                state[0] = b""
            elif byte in (WILL, WONT, DO, DONT):
                state[0] = b"\xff\x01"
            elif byte == SB:
                state[0] = b"sb"
            else:
                state[0] = b""
        elif pending == b"\xff\x01":
            state[0] = b""
        elif pending == b"sb":
            state[0] = b"sb-iac" if byte == IAC else b"sb"
        else:  # inside a subnegotiation, after IAC
            state[0] = b"" if byte == SE else b"sb"
    return bytes(out)


class TelnetCaller:
    """A scripted telnet client: agrees to what the board offers, refuses the rest."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        self.received = b""
        self.ended = False
        self.state = [b""]

    def _take(self, chunk):
        data = bytearray()
        for byte in chunk:
            pending = self.state[0]
            if pending == b"":
                if byte == IAC:
                    self.state[0] = b"\xff"
                else:
                    data.append(byte)
            elif pending == b"\xff":
                self.state[0] = bytes([IAC, byte]) if byte in (WILL, WONT, DO, DONT) else b""
                if byte == IAC:
                    data.append(IAC)
            else:
                verb, option = pending[1], byte
                if verb == WILL:
                    answer = DO if option in (ECHO, SGA) else DONT
                    self.sock.sendall(bytes([IAC, answer, option]))
                elif verb == DO:
                    self.sock.sendall(bytes([IAC, WONT, option]))
                self.state[0] = b""
        self.received += bytes(data)

    def read_until(self, marker, limit=WAIT):
        """Reads until `marker` is among what came (None: no marker), the end or the limit;
        all that came."""
        deadline = time.monotonic() + limit
        while (marker is None or marker not in self.received) and not self.ended:
            chunk = read_some(self.sock, deadline)
            if chunk is None:
                break
            if not chunk:
                self.ended = True
                break
            self._take(chunk)
        return self.received

    def wait_for_end(self, limit=WAIT):
        """Reads until the board hangs up; True when it did within the limit."""
        self.read_until(None, limit)
        return self.ended

    def send(self, data):
        self.sock.sendall(data)

    def hang_up(self):
        self.sock.close()


class BoardStandIn:
    """One board with nodes: accepts callers on a loopback port and serves each on its own
    thread with the runner for `node`, in `mode` ("pty" or "connect")."""

    def __init__(self, door, mode, board=None, handoff=None, entry=None, environment=None, drop_file=None):
        self.door = door
        self.runner = runner_path(door)
        self.mode = mode
        self.board = board or new_board()
        self.handoff = handoff or make_handoff()
        # The door entry: the runner's arguments with placeholders, or None for the tests'
        # own command line; the environment that replaces the test's; the drop file the
        # board writes for each call, a function (directory, node, handle) -> its path.
        self.entry = entry
        self.environment = environment
        self.drop_file = drop_file
        self.drops = tempfile.mkdtemp(prefix="quorvel-drops-")
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.calls = []

    def node_directory(self, node):
        return os.path.join(self.board, "nodes", node)

    def hand_off(self, node):
        return read_file(os.path.join(self.node_directory(node), "CORREO.BAT"))

    def serve_next(self, node="1", settings=None):
        """Starts serving the next caller who connects, on `node`; gives the Call."""
        served = Call(self, node, settings or {})
        served.thread = threading.Thread(target=served.serve, daemon=True)
        served.thread.start()
        self.calls.append(served)
        return served

    def call(self, node="1", settings=None):
        """Serves a scripted caller on `node`; gives the Call, whose caller is connected."""
        served = self.serve_next(node, settings)
        served.caller = TelnetCaller(self.port)
        return served

    def close(self):
        for served in self.calls:
            served.finish()
        self.listener.close()
        shutil.rmtree(self.board, ignore_errors=True)
        shutil.rmtree(self.handoff, ignore_errors=True)
        shutil.rmtree(self.drops, ignore_errors=True)

    def log(self):
        """The runner's log: the one the tests' command line names, else the default one."""
        named = os.path.join(self.board, "node.log")
        return read_file(named) if self.entry is None else read_file(
            os.path.join(self.board, "nodes", "quorvel-node.log"))


class Call:
    """One caller's call on one node: the board's side of it."""

    def __init__(self, board, node, settings):
        self.board = board
        self.node = node
        self.settings = settings
        self.process = None
        self.status = None
        self.ended_at = None  # when the runner ended, time.monotonic()
        self.caller_left_at = None  # when the board saw the caller hang up
        self.stderr = b""
        self.error = None
        self.caller = None
        self.thread = None
        self.started = threading.Event()

    def argv(self, port=None, handle=None):
        if self.board.entry is None:
            return [self.board.runner, "--door", self.board.door, "--handoff", self.board.handoff,
                    "--log", os.path.join(self.board.board, "node.log"), self.board.board, self.node,
                    "--"] + ARGS
        places = {"{node}": self.node, "{port}": str(port), "{handle}": str(handle)}
        if self.board.drop_file is not None:
            directory = os.path.join(self.board.drops, "node" + self.node)
            os.makedirs(directory, exist_ok=True)
            places["{dropfile}"] = self.board.drop_file(directory, self.node, handle)
        words = []
        for word in self.board.entry:
            for place, value in places.items():
                word = word.replace(place, value)
            words.append(word)
        # The entry's program is the installed runner: here the one built, with the door beside it.
        return [self.board.runner, "--door", self.board.door] + words

    def serve(self):
        try:
            connection, _ = self.board.listener.accept()
            with connection:
                self._negotiate(connection)
                if self.board.mode == "pty":
                    self._serve_on_pty(connection)
                elif self.board.mode == "socket":
                    self._serve_handed_over(connection)
                else:
                    self._serve_connect_back(connection)
        except Exception as error:  # reported by finish()
            self.error = error
            self.started.set()

    def _negotiate(self, connection):
        """Offers echo and suppress-go-ahead, the client's character mode, and takes the
        client's answers (up to a short limit)."""
        connection.sendall(CHARACTER_MODE)
        answers, deadline = b"", time.monotonic() + 2
        while answers.count(bytes([IAC])) < 2:
            chunk = read_some(connection, deadline)
            if not chunk:
                break
            answers += chunk

    def _start(self, port=None, handle=None, **popen):
        if self.board.environment is not None:
            env = dict(self.board.environment)
        else:
            env = door_environment(**self.settings)
        self.process = subprocess.Popen(self.argv(port, handle), env=env, start_new_session=True, **popen)
        self.started.set()

    def _end(self, stderr=b""):
        self.status = self.process.wait(timeout=WAIT)
        self.ended_at = time.monotonic()
        self.stderr = stderr or self.stderr

    def _serve_on_pty(self, connection):
        master, slave = pty.openpty()
        self._start(stdin=slave, stdout=slave, stderr=slave, preexec_fn=become_controlling_terminal)
        os.close(slave)
        state, signalled = [b""], False
        try:
            while True:
                watched = [master] + ([] if signalled else [connection])
                ready, _, _ = select.select(watched, [], [], WAIT)
                if not ready:
                    raise AssertionError("the relay saw nothing for %d s" % WAIT)
                if master in ready:
                    data = read_some(master)  # b"" (EIO): the node's last process closed it
                    if not data:
                        break
                    try:
                        connection.sendall(doubled_iac(data))
                    except OSError:
                        pass
                if connection in ready:
                    data = read_some(connection)
                    if not data:
                        self.caller_left_at = time.monotonic()
                        self.process.send_signal(signal.SIGHUP)
                        signalled = True
                    else:
                        os.write(master, strip_telnet(data, state))
        finally:
            self._end()
            os.close(master)

    def _serve_connect_back(self, connection):
        back = socket.socket()
        back.bind(("127.0.0.1", 0))
        back.listen(1)
        back.settimeout(WAIT)
        port = back.getsockname()[1]
        if self.board.entry is None:
            settings = {"QUORVEL_COM1": "connect:127.0.0.1:%d" % port}
            settings.update(self.settings)
            self.settings = settings
        self._start(port=port, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            door_side, _ = back.accept()
        except socket.timeout:
            self._end(self.process.stderr.read())
            self.process.stderr.close()
            return
        finally:
            back.close()
        with door_side:
            caller_open = True
            while True:
                watched = [door_side] + ([connection] if caller_open else [])
                ready, _, _ = select.select(watched, [], [], WAIT)
                if not ready:
                    raise AssertionError("the relay saw nothing for %d s" % WAIT)
                if door_side in ready:
                    data = read_some(door_side)
                    if not data:
                        break
                    if caller_open:
                        try:
                            connection.sendall(data)
                        except OSError:
                            pass
                if caller_open and connection in ready:
                    data = read_some(connection)
                    if data:
                        door_side.sendall(data)
                    else:
                        self.caller_left_at = time.monotonic()
                        caller_open = False
                        door_side.shutdown(socket.SHUT_RDWR)
        self._end(self.process.stderr.read())
        self.process.stderr.close()

    def _serve_handed_over(self, connection):
        """The connection handed over as it is, under its own descriptor number; the board's
        copy closed once the runner has it, so the runner's end of the call ends it."""
        handle = connection.fileno()
        self._start(handle=handle, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                    pass_fds=(handle,))
        connection.close()
        self._end(self.process.stderr.read())
        self.process.stderr.close()

    def finish(self):
        """Waits for the board's side to end; raises what went wrong in it."""
        self.thread.join(WAIT * 2)
        if self.caller is not None:
            self.caller.hang_up()
        if self.process is not None and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
            raise AssertionError("the runner was still running")
        if self.error is not None:
            raise self.error
        return self.status

    def leftovers(self):
        """Processes of the run's process group still alive."""
        return process_group_members(self.process.pid)
