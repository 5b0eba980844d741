"""Starting the real quorvel binary as a board does, for the end-to-end tests, the load test
and the benchmarks: one Door is one run, in a board directory of its own, with COM1 bound as
asked, its console wired one of a few ways, and (for a socket line) the test as its caller.

    from door_launcher import Door
    with Door(quorvel, binding="listen:127.0.0.1:0") as door:
        door.call()                                  # connect as the caller
        door.read_until(LAST_MENU_LINE)              # what the caller got so far
        door.send(b"1")                              # the caller's key
        result = door.finish()
    result.status, result.caller, result.local, result.correo, result.seconds, result.errors

What a run is given:
  binding   QUORVEL_COM1: "local", "stdio", "tty:PATH", "listen:HOST:PORT[,raw]", any other
            text as it is (a wrong one, to see it refused), or None to leave COM1 unbound.
            "tty:console" with console "pty": a tty: line on the door's own terminal (one
            terminal reached twice).
            "fd" or "fd,raw": the launcher makes a loopback TCP connection, hands the door the
            board's end as fd:N and keeps the other end as the caller (door.caller).
  console   "pipe"     standard output a pipe, read all along into door.local (a thread
                       reads it, so the door never stalls on a full pipe);
            "discard"  standard output /dev/null (many doors at once, measurements);
            "pty"      standard input and output the slave side of an 80x25 pseudo-terminal
                       that is also the door's controlling terminal (the sysop's screen);
                       what it shows is read into door.local, door.type() writes to it.
  keys      for "pipe" and "discard", standard input: None for /dev/null, bytes for a pipe
            holding them and then ending (redirected input), or OPEN for a pipe left open
            for door.type() (a keyboard not touched yet).
  board     the board directory: a fresh copy of `base` (the sample board by default; None
            for an empty one) in a new directory (named `name` under `root` when given),
            with `files` written over it ({name: bytes}, None removes the file), removed by
            close(). `directory` runs the door in an existing directory as it is instead,
            and close() leaves it.
  args, settings, pass_fds, wrap
            the command-line fields (ARGS by default); more environment settings (other
            COMn, TERM: every QUORVEL_ setting of ours is dropped first); descriptors the
            door inherits; a function from the command line to the one run instead (strace,
            socat in front of the door).
  keep_boards_end
            with "fd": the board keeps its own copy of the connection (door.boards_end), as
            a board does while its door runs; by default the door holds the only one, so its
            end ends the connection.
  before_start
            called with the Door just before the process starts (the terminal and board
            exist): to note how the terminal was set, for example.
  errors_on_console
            with "pty": standard error is the terminal too, as for a door a board runs on a
            pseudo-terminal (the result's `errors` is then b"").

Standard error is a pipe: call() reads the listening line from it, read_error_line() any
other line while the door runs, and the rest is the result's `errors`. finish() waits for the end and gives a DoorResult. close() (or leaving the `with`)
kills the door if it still runs (this process only, by its id), closes what the launcher
holds and removes the board copy.
"""

import collections
import fcntl
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import termios
import threading
import time

from door_e2e import ARGS, SAMPLE_BOARD, WAIT, door_environment, read_hand_off
from reading import read_some, read_until

OPEN = "open"  # keys: standard input a pipe left open for Door.type()
CONSOLE_LINE = "tty:console"  # binding: a tty: line on the console's own terminal
CONSOLES = ("pipe", "discard", "pty")
SCREEN_ROWS, SCREEN_COLUMNS = 25, 80
PIPE_CAPACITY = 65536  # what a Linux pipe holds before its writer must wait
WAITING_LINE = re.compile(r"waiting for a caller on [^ ]*:(\d+)")

DoorResult = collections.namedtuple("DoorResult", "status caller local correo seconds errors")
DoorResult.__doc__ = """The end of a run: exit status (or -signal), the bytes the caller got
(b"" without a caller), the local output (standard output or the terminal; b"" when
discarded), CORREO.BAT (None when there is no regular file of that name), the seconds from
the start (or from finish()'s `since`) to the end, and standard error after the listening
line."""


def become_controlling_terminal():
    """Makes standard input, a pseudo-terminal's slave side, the controlling terminal: run
    in the child (preexec_fn) of a process started in a session of its own."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def terminal_settings(path):
    """The settings of the terminal `path` as `stty -a` prints them, to compare what a run
    leaves with what it found."""
    return subprocess.run(["stty", "-a", "-F", path], stdout=subprocess.PIPE, check=True).stdout


def without_core_dumps(argv):
    """`argv` run with core dumps off (a Door's `wrap`): the crash signals a test sends would
    otherwise leave a core file behind."""
    return ["prlimit", "--core=0", "--"] + argv


def files_of_at_most(size):
    """A Door's `wrap`: the run may write files of at most `size` bytes; a write beyond is
    done in part and the next one fails, as on a full disk (SIGXFSZ ignored, as the door
    inherits it, instead of ending the process)."""
    return lambda argv: ["prlimit", "--fsize=%d" % size, "--", "sh", "-c", 'trap "" XFSZ; exec "$0" "$@"'] + argv


def wait_for_status(process, limit, what):
    """The exit status of `process` (or -signal) once it ends. Raises AssertionError, after
    killing it (by its id), when it does not end within `limit` seconds (None: no limit);
    `what` names it in the message."""
    try:
        return process.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise AssertionError("%s did not end within %g s" % (what, limit))


def loopback_connection(timeout=WAIT):
    """A loopback TCP connection: (the board's end, the caller's end)."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        caller = socket.create_connection(listener.getsockname(), timeout=timeout)
        boards_end, _ = listener.accept()
    return boards_end, caller


def new_board(base=SAMPLE_BOARD, files=None, root=None, name=None):
    """A new board directory: a copy of `base` (None: empty) with `files` written over it
    ({name: bytes}; None removes the file), named `name` under `root` when given, else a new
    temporary directory (under `root` when given); its path."""
    if name is not None:
        board = os.path.join(root or tempfile.gettempdir(), name)
        os.mkdir(board)
    else:
        board = tempfile.mkdtemp(prefix="quorvel-board-", dir=root)
    if base is not None:
        shutil.copytree(base, board, dirs_exist_ok=True)
    for file_name, data in (files or {}).items():
        path = os.path.join(board, file_name)
        if data is None:
            if os.path.exists(path):
                os.remove(path)
        else:
            with open(path, "wb") as f:
                f.write(data)
    return board


class Door:
    """One run of the door; see the module's description for the arguments."""

    def __init__(self, quorvel, binding="local", console="pipe", keys=None, files=None,
                 base=SAMPLE_BOARD, directory=None, root=None, name=None, args=ARGS,
                 settings=None, pass_fds=(), wrap=None, keep_boards_end=False,
                 before_start=None, caller_timeout=WAIT, errors_on_console=False):
        if console not in CONSOLES:
            raise ValueError("console must be one of %s" % (CONSOLES,))
        self.args = list(args)
        self.caller_timeout = caller_timeout
        self.caller = None
        self.boards_end = None
        self.received = bytearray()
        self.caller_ended = threading.Event()
        self.master = None
        self.terminal_name = None
        self._local = bytearray()
        self._local_changed = threading.Condition()
        self._local_ended = False
        self._threads = []
        self._keys_fd = None
        self.status = None
        self.ended_at = None
        self._own_board = directory is None
        self.board = directory if directory is not None else new_board(base, files, root, name)

        env = door_environment(**(settings or {}))
        pass_fds = tuple(pass_fds)
        if binding in ("fd", "fd,raw"):
            self.boards_end, self.caller = loopback_connection(caller_timeout)
            binding = "fd:%d%s" % (self.boards_end.fileno(), binding[2:])
            pass_fds += (self.boards_end.fileno(),)
        if binding == CONSOLE_LINE and console != "pty":
            raise ValueError("binding %r needs console \"pty\"" % CONSOLE_LINE)
        if binding is not None:
            env["QUORVEL_COM1"] = binding
        argv = [os.path.abspath(quorvel)] + self.args  # the door runs in its board
        if wrap is not None:
            argv = wrap(argv)

        child_fds = []
        popen = {"cwd": self.board, "env": env, "stderr": subprocess.PIPE, "pass_fds": pass_fds}
        if errors_on_console and console != "pty":
            raise ValueError("errors_on_console needs console \"pty\"")
        if console == "pty":
            self.master, slave = os.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ,
                        struct.pack("HHHH", SCREEN_ROWS, SCREEN_COLUMNS, 0, 0))
            self.terminal_name = os.ttyname(slave)
            if binding == CONSOLE_LINE:
                env["QUORVEL_COM1"] = "tty:" + self.terminal_name
            child_fds.append(slave)
            self._keys_fd = self.master
            popen.update(stdin=slave, stdout=slave, start_new_session=True,
                         preexec_fn=become_controlling_terminal)
            if errors_on_console:
                popen["stderr"] = slave
            local_fd = self.master
        else:
            popen["stdin"] = subprocess.DEVNULL
            if keys is not None:
                child_in, self._keys_fd = os.pipe()
                child_fds.append(child_in)
                popen["stdin"] = child_in
                if keys is not OPEN and len(keys) <= PIPE_CAPACITY:
                    # In the pipe before the door starts: a door that ends at once (a board
                    # without its files) must not meet a writer still filling its input.
                    os.write(self._keys_fd, keys)
                    self.end_input()
            local_fd = None
            popen["stdout"] = subprocess.DEVNULL
            if console == "pipe":
                local_fd, child_out = os.pipe()
                child_fds.append(child_out)
                popen["stdout"] = child_out
        self._local_fd = local_fd
        if before_start is not None:
            before_start(self)
        self.started_at = time.monotonic()
        try:
            self.process = subprocess.Popen(argv, **popen)
        finally:
            for fd in child_fds:
                os.close(fd)
        self.pid = self.process.pid
        if self.boards_end is not None and not keep_boards_end:
            self.boards_end.close()  # the door holds the only copy now
            self.boards_end = None
        if local_fd is not None:
            self._start(self._read_local)
        else:
            self._local_ended = True
        if console != "pty" and keys not in (None, OPEN) and self._keys_fd is not None:
            try:
                os.write(self._keys_fd, keys)
            except BrokenPipeError:
                pass  # the door ended before reading all of its input
            self.end_input()

    def _start(self, target):
        thread = threading.Thread(target=target, daemon=True)
        thread.start()
        self._threads.append(thread)
        return thread

    # -- the local side: keyboard and screen --------------------------------------------

    def _read_local(self):
        while True:
            chunk = read_some(self._local_fd)  # b"" at the end (EIO: the terminal closed)
            with self._local_changed:
                if not chunk:
                    self._local_ended = True
                    self._local_changed.notify_all()
                    return
                self._local += chunk
                self._local_changed.notify_all()

    @property
    def local(self):
        """The local output so far (standard output, or what the terminal showed)."""
        with self._local_changed:
            return bytes(self._local)

    def read_local_until(self, marker, limit=WAIT):
        """Waits until the local output holds `marker`; gives it. Raises TimeoutError when
        `limit` seconds pass first and RuntimeError when the output ends first."""
        deadline = time.monotonic() + limit
        searched = 0
        with self._local_changed:
            while self._local.find(marker, searched) < 0:
                searched = max(0, len(self._local) - len(marker) + 1)
                if self._local_ended:
                    raise RuntimeError("the local output ended before %r: %r, stderr %r"
                                       % (marker, bytes(self._local[-400:]), self._peek_errors()))
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no %r in the local output within %g s: %r"
                                       % (marker, limit, bytes(self._local[-400:])))
                self._local_changed.wait(left)
            return bytes(self._local)

    def stty(self):
        """The settings of the door's terminal (console "pty") now: see terminal_settings."""
        return terminal_settings(self.terminal_name)

    def type(self, keys):
        """Keys typed on the local keyboard (console "pty", or keys=OPEN)."""
        os.write(self._keys_fd, keys)

    def end_input(self):
        """Ends redirected standard input (keys=OPEN): the door reads its end."""
        if self._keys_fd is not None and self._keys_fd != self.master:
            os.close(self._keys_fd)
            self._keys_fd = None

    # -- the caller's side of a socket line ---------------------------------------------

    def listening_port(self):
        """The port named by the door's "waiting for a caller" line on standard error (a
        listen: binding on port 0 names the port it was given). A door that names none is
        killed and the failure raised."""
        line = self.process.stderr.readline().decode()
        found = WAITING_LINE.search(line)
        if not found:
            self.process.kill()
            raise AssertionError("no waiting line, got %r" % line)
        return int(found.group(1))

    def read_error_line(self):
        """The next line the door writes on standard error (b"" once it has ended); waits
        for it."""
        return self.process.stderr.readline()

    def call(self):
        """Connects as the caller of a door on a listen: binding on 127.0.0.1; the socket
        (also door.caller). With "fd" the caller is connected already."""
        if self.caller is None:
            self.caller = socket.create_connection(("127.0.0.1", self.listening_port()),
                                                   timeout=self.caller_timeout)
        return self.caller

    def send(self, data):
        """Bytes from the caller."""
        self.caller.sendall(data)

    def _read_caller(self, marker, limit):
        """Reads the caller's socket into door.received (see reading.read_until); gives
        whether the connection ended, also noted in caller_ended."""
        ended = read_until(self.caller, marker, limit, self.received).ended
        if ended:
            self.caller_ended.set()
        return ended

    def read_until(self, marker, limit=WAIT):
        """Reads what the caller gets until `marker` is among it, the connection ends or
        `limit` seconds pass; gives everything the caller got so far."""
        self._read_caller(marker, limit)
        return bytes(self.received)

    def expect(self, marker, limit=WAIT):
        """read_until, raising AssertionError when `marker` did not come."""
        got = self.read_until(marker, limit)
        if marker not in got:
            raise AssertionError("no %r in %r" % (marker, got[-300:]))
        return got

    def read_to_end(self, limit=WAIT):
        """Reads until the connection ends; gives (what came meanwhile, whether it ended
        within `limit` seconds)."""
        since = len(self.received)
        ended = self._read_caller(None, limit)
        return bytes(self.received[since:]), ended

    def start_reading(self):
        """Keeps reading what the caller gets, in a thread, until the connection ends."""
        def read():
            self._read_caller(None, None)
            self.caller_ended.set()
        self._start(read)

    def hang_up(self):
        """The caller hangs up: its socket is closed."""
        if self.caller is not None:
            self.caller.close()

    # -- the end ------------------------------------------------------------------------

    def wait(self, limit=None):
        """Waits for the end; gives the exit status (or -signal). Raises AssertionError,
        after killing the door, when it does not end within `limit` seconds."""
        if self.status is None:
            self.status = wait_for_status(self.process, limit, "the door")
            self.ended_at = time.monotonic()
        return self.status

    def correo(self):
        """CORREO.BAT as it is now, or None (see read_hand_off)."""
        return read_hand_off(self.board)

    def _peek_errors(self):
        return b"" if self.status is None else self.errors()

    def errors(self):
        """Standard error after the listening line; once the door has ended."""
        if not hasattr(self, "_errors"):
            self._errors = self.process.stderr.read() if self.process.stderr else b""
        return self._errors

    def finish(self, limit=WAIT, since=None):
        """Waits for the end (see wait) and for the last of the local output and of what
        the caller is sent when start_reading() reads it; gives the DoorResult. `since`: a
        time.monotonic() from which the result's seconds count instead of the start."""
        self.wait(limit)
        for thread in self._threads:
            thread.join(WAIT)
        return DoorResult(self.status, bytes(self.received), self.local, self.correo(),
                          self.ended_at - (self.started_at if since is None else since),
                          self.errors())

    def close(self):
        """Ends the door if it still runs, closes what the launcher holds and removes the
        board copy (not a `directory` given)."""
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        for sock in (self.caller, self.boards_end):
            if sock is not None:
                sock.close()
        for thread in self._threads:
            thread.join(1.0)
        if self._keys_fd is not None and self._keys_fd != self.master:
            os.close(self._keys_fd)
        for fd in {self._local_fd, self.master}:
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        if self.process.stderr:
            self.process.stderr.close()
        if self._own_board:
            shutil.rmtree(self.board, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
