"""Starting the real quorvel-gate as a runner starts a hand-off target, for the end-to-end
tests and the benchmarks: its standard input and output are the caller's line, the test
holding the caller's end of it.

    with Gate(quorvel, ["127.0.0.1:%d" % port], caller="socket") as gate:
        gate.read_until(b"menu")      # what the caller got so far
        gate.send(b"2")               # the caller's key
        status = gate.wait()          # the exit status (or -signal)
        gate.errors()                 # standard error

The caller's line:
  socket  one end of a socket pair (a connection the board handed over)
  pty     the slave side of an 80x25 pseudo-terminal that is the gateway's controlling
          terminal (a board that runs doors on one); gate.resize() changes its window
  pipe    two pipes, one the gateway's standard input (the caller's keys) and one its
          standard output (what the caller gets), this one `pipe_size` bytes when given

gate.take(size) reads at most `size` bytes of what the caller got, for a caller that takes
its bytes slowly; gate.peak_memory() is the gateway's peak resident size (VmHWM) while it runs.

Also a listener that accepts nothing (its backlog full: a board that never answers), and a
board that sends without reading."""

import fcntl
import os
import select
import socket
import struct
import subprocess
import termios
import threading
import time

from door_e2e import WAIT
from door_launcher import become_controlling_terminal, terminal_settings, wait_for_status
from reading import read_until

CALLERS = ("socket", "pty", "pipe")
ROWS, COLUMNS = 25, 80


def gate_path(quorvel):
    """quorvel-gate beside the door."""
    return os.path.join(os.path.dirname(os.path.abspath(quorvel)), "quorvel-gate")


def set_window(fd, rows, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


class Gate:
    """One run of the gateway; see the module's description."""

    def __init__(self, quorvel, args, caller="socket", env=None, pipe_size=None):
        if caller not in CALLERS:
            raise ValueError("caller must be one of %s" % (CALLERS,))
        self.received = bytearray()
        self.master = None
        self.caller = None
        self.terminal_name = None
        self._keys = None  # a pipe caller's end of standard input
        self.status = None
        self.ended_at = None
        popen = {"stderr": subprocess.PIPE, "env": env if env is not None else dict(os.environ)}
        if caller == "socket":
            self.caller, line = socket.socketpair()
            popen.update(stdin=line, stdout=line)
            self._source = self.caller
        elif caller == "pipe":
            keys, self._keys = os.pipe()
            self._source, shown = os.pipe()
            if pipe_size is not None:
                fcntl.fcntl(shown, fcntl.F_SETPIPE_SZ, pipe_size)
            popen.update(stdin=keys, stdout=shown)
            line = (keys, shown)
        else:
            self.master, line = os.openpty()
            set_window(line, ROWS, COLUMNS)
            self.terminal_name = os.ttyname(line)
            popen.update(stdin=line, stdout=line, start_new_session=True,
                         preexec_fn=become_controlling_terminal)
            self._source = self.master
        self.settings_before = terminal_settings(self.terminal_name) if self.terminal_name else None
        self.started_at = time.monotonic()
        try:
            self.process = subprocess.Popen([gate_path(quorvel)] + list(args), **popen)
        finally:
            for end in line if isinstance(line, tuple) else (line,):
                end.close() if hasattr(end, "close") else os.close(end)
        self.pid = self.process.pid
        self._errors = None

    def read_until(self, marker, limit=WAIT):
        """Reads what the caller gets until `marker` is among it, the line ends or `limit`
        seconds pass; gives everything the caller got so far."""
        read_until(self._source, marker, limit, self.received)
        return bytes(self.received)

    def expect(self, marker, limit=WAIT):
        """read_until, raising AssertionError when `marker` did not come."""
        got = self.read_until(marker, limit)
        if marker not in got:
            raise AssertionError("no %r in %r; stderr %r" % (marker, got[-300:], self._peek()))
        return got

    def take(self, size, limit=WAIT):
        """One read of at most `size` bytes of what the caller got, once there is any: the
        bytes; b"" at the end of the line; None when `limit` seconds pass first."""
        waiting = select.poll()
        waiting.register(self._source, select.POLLIN)
        if not waiting.poll(limit * 1000):
            return None
        try:
            if self.caller is not None:
                return self.caller.recv(size)
            return os.read(self._source, size)
        except OSError:
            return b""  # EIO from a terminal whose other side has closed, a reset

    def peak_memory(self):
        """The gateway's peak resident size so far in KiB (VmHWM of /proc/PID/status), or
        None once it has ended."""
        with open("/proc/%d/status" % self.pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return None

    def read_to_end(self, limit=WAIT):
        """Reads until the caller's line ends; gives whether it did within `limit`."""
        return read_until(self._source, None, limit, self.received).ended

    def send(self, data):
        if self.caller is not None:
            self.caller.sendall(data)
        elif self._keys is not None:
            os.write(self._keys, data)
        else:
            os.write(self.master, data)

    def resize(self, rows, columns):
        """The caller's terminal gets a new window size (the kernel tells its foreground
        process group with SIGWINCH)."""
        set_window(self.master, rows, columns)

    def settings(self):
        """The caller's terminal's settings now (stty -a)."""
        return terminal_settings(self.terminal_name)

    def hang_up(self):
        """The caller hangs up: a socket is closed; a terminal's master is closed; both pipes
        are closed."""
        if self.caller is not None:
            self.caller.close()
            self.caller = None
        elif self.master is not None:
            os.close(self.master)
            self.master = None
        elif self._keys is not None:
            os.close(self._keys)
            os.close(self._source)
            self._keys = None

    def wait(self, limit=WAIT):
        """Waits for the end; gives the exit status (or -signal). Raises AssertionError,
        after killing the gateway, when it does not end within `limit` seconds."""
        if self.status is None:
            self.status = wait_for_status(self.process, limit, "the gateway")
            self.ended_at = time.monotonic()
        return self.status

    def errors(self):
        """Standard error, once the gateway has ended."""
        if self._errors is None:
            self._errors = self.process.stderr.read()
        return self._errors

    def _peek(self):
        return self.errors() if self.process.poll() is not None else b"(still running)"

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stderr.close()
        self.hang_up()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class DeafListener:
    """A listening socket that never accepts, its backlog filled: a connection to it is
    never answered (the kernel drops the handshake), as a board that does not answer."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(0)
        self.port = self.sock.getsockname()[1]
        self.fillers = []
        # Connections until one is not answered within a moment: the queue is full.
        while len(self.fillers) < 16:
            filler = socket.socket()
            filler.setblocking(False)
            filler.connect_ex(("127.0.0.1", self.port))
            self.fillers.append(filler)
            _, writable, _ = select.select([], [filler], [], 0.2)
            if not writable:
                break

    def close(self):
        for filler in self.fillers:
            filler.close()
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class SendingBoard:
    """A board on a loopback port for one connection that reads nothing: it sends
    `greeting`, then `pattern` over and over until `total` bytes of it are sent, and then
    ends the call when `end_after` (it shuts its sending side down: what it sent goes
    before the end, which a close with bytes unread would cut by a reset); the connection
    stays open until close(). The
    sending also ends when a send takes nothing for `stall` seconds (board.stalled) or at
    stop(); board.done is set then, board.sent counts the pattern's bytes sent. Its
    `receive_buffer` (SO_RCVBUF), when given, is set before the connection comes."""

    def __init__(self, pattern, total, greeting=b"", end_after=False, stall=2.0, receive_buffer=None):
        self.listener = socket.socket()
        if receive_buffer is not None:
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.address = "127.0.0.1:%d" % self.port
        self.pattern, self.total, self.greeting = pattern, total, greeting
        self.end_after, self.stall = end_after, stall
        self.sent = 0
        self.stalled = False
        self.connection = None
        self.done = threading.Event()
        self._stopping = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _send_all(self, data, counted):
        view = memoryview(data)
        while view and not self._stopping.is_set():
            if not select.select([], [self.connection], [], self.stall)[1]:
                self.stalled = True
                return False
            try:
                count = self.connection.send(view)
            except BlockingIOError:
                continue
            view = view[count:]
            if counted:
                self.sent += count
        return not view

    def _serve(self):
        self.listener.settimeout(WAIT)
        try:
            self.connection, _ = self.listener.accept()
            self.connection.setblocking(False)
            if self._send_all(self.greeting, False):
                while self.sent < self.total:
                    left = self.total - self.sent
                    if not self._send_all(self.pattern[:left], True):
                        break
            if self.end_after and self.sent == self.total:
                self.connection.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        self.done.set()

    def stop(self):
        self._stopping.set()

    def unsent(self):
        """What the board's kernel still holds of what it sent (SIOCOUTQ): 0 once all of it
        has reached the gateway's side."""
        return struct.unpack("i", fcntl.ioctl(self.connection.fileno(), termios.TIOCOUTQ, b"\0" * 4))[0]

    def close(self):
        self.stop()
        self.thread.join(WAIT)
        if self.connection is not None:
            self.connection.close()
        self.listener.close()
