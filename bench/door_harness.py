"""What the door benchmarks share: starting the real quorvel binary in a scratch copy of a
board directory, with its console wired one of the two ways a board runs it, reading what
it shows, handing it a key, and sampling the CPU time and wake-ups the kernel counts for it.

The two console set-ups:
  pipe  standard input is a pipe that stays open with nothing written until the key
        (redirected input), standard output a pipe;
  pty   standard input and output are the slave side of a pseudo-terminal, which is also
        the door's controlling terminal (the interactive console).
"""

import fcntl
import os
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import threading
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH_DIR)
DEFAULT_BOARD = os.path.join(REPO, "examples", "board")
DEFAULT_BINARY = os.environ.get("QUORVEL_BIN", os.path.join(REPO, "build", "quorvel"))
DEFAULT_ARGS = ["2400", "1", "AAA", "BBB"]
CONSOLES = ("pipe", "pty")
HAND_OFF_FILE = "CORREO.BAT"
MENU_FILE = "BBS.MNU"
CONFIGURATION_FILE = "QUORVEL.CFG"
AFTER_CALL_LINE = 4  # 0-based: the fifth line

# The terminal the pty set-up pretends to be.
SCREEN_ROWS = 25
SCREEN_COLUMNS = 80

READ_CHUNK = 65536
CLOCK_TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")
NANOS_PER_SECOND = 1_000_000_000
# How often the harness (not the door) looks at /proc while waiting for the door to sleep.
SLEEP_CHECK_INTERVAL = 0.001


def last_menu_text(board):
    """The text of the last item the door shows from the board's menu: the last non-blank
    line, its last comma-separated piece unless the line is quoted, without blanks."""
    with open(os.path.join(board, MENU_FILE), "rb") as f:
        lines = [line.strip() for line in f.read().splitlines() if line.strip()]
    if not lines:
        raise ValueError(f"{MENU_FILE} of {board} holds no line")
    last = lines[-1]
    if last.startswith(b'"'):
        return last.strip(b'"').strip()
    return last.split(b",")[-1].strip()


def expected_hand_off(board, key, args):
    """CORREO.BAT for a key that names a menu entry: for an entry that keeps the caller on
    line, its command (first line of KEY.TXT up to its first comma) and the command-line
    fields; for the last two entries, which have no KEY.TXT, the after-call command (the
    fifth line of QUORVEL.CFG)."""
    item = os.path.join(board, f"{key}.TXT")
    if not os.path.exists(item):
        with open(os.path.join(board, CONFIGURATION_FILE), "rb") as f:
            lines = f.read().splitlines()
        after_call = lines[AFTER_CALL_LINE] if len(lines) > AFTER_CALL_LINE else b""
        return after_call + b"\r\n"
    with open(item, "rb") as f:
        first_line = (f.read().splitlines() or [b""])[0]
    command = first_line.split(b",")[0].strip()
    fields = b" ".join(a.encode() for a in args).upper()
    return command + b" " + fields + b"\r\n"


def cpu_sample(pid):
    """The door's CPU time and context switches so far, summed over its threads:
    run_ns from schedstat (nanoseconds on a CPU), ticks = utime+stime from stat (clock
    ticks), voluntary switches (each is one sleep the door woke from) and involuntary."""
    run_ns = 0
    ticks = 0
    voluntary = 0
    involuntary = 0
    task_dir = f"/proc/{pid}/task"
    for tid in os.listdir(task_dir):
        base = os.path.join(task_dir, tid)
        with open(os.path.join(base, "schedstat")) as f:
            run_ns += int(f.read().split()[0])
        with open(os.path.join(base, "stat")) as f:
            fields = f.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])  # utime, stime
        with open(os.path.join(base, "status")) as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    voluntary += int(line.split()[1])
                elif line.startswith("nonvoluntary_ctxt_switches:"):
                    involuntary += int(line.split()[1])
    return {"time": time.monotonic_ns(), "run_ns": run_ns, "ticks": ticks,
            "voluntary": voluntary, "involuntary": involuntary}


def process_state(pid):
    """The one-letter scheduler state of the process (R running, S sleeping, ...)."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def _become_controlling_terminal():
    # Runs in the child after setsid(): standard input is the pty's slave side.
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class DoorRun:
    """One run of the door in a fresh copy of `board`. `wrapper` is put before the binary
    on the command line (e.g. strace and its options)."""

    def __init__(self, binary, board, console, args=None, line="local", wrapper=None):
        if console not in CONSOLES:
            raise ValueError(f"console must be one of {CONSOLES}")
        self.console = console
        self.args = list(args or DEFAULT_ARGS)
        self.board = tempfile.mkdtemp(prefix="quorvel-bench-")
        shutil.copytree(board, self.board, dirs_exist_ok=True)
        stale = os.path.join(self.board, HAND_OFF_FILE)
        if os.path.exists(stale):
            os.remove(stale)
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVEL_")}
        env["QUORVEL_COM1"] = line
        self.output = bytearray()
        self._output_lock = threading.Lock()
        self._drainer = None
        self.status = None
        self.rusage = None
        self._stderr = open(os.path.join(self.board, ".stderr"), "wb")
        command = list(wrapper or []) + [binary] + self.args
        if console == "pipe":
            child_in, self.key_fd = os.pipe()
            self.out_fd, child_out = os.pipe()
            self.proc = subprocess.Popen(command, cwd=self.board, env=env, stdin=child_in,
                                         stdout=child_out, stderr=self._stderr)
            os.close(child_in)
            os.close(child_out)
        else:
            master, slave = os.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ,
                        struct.pack("HHHH", SCREEN_ROWS, SCREEN_COLUMNS, 0, 0))
            self.proc = subprocess.Popen(command, cwd=self.board, env=env, stdin=slave,
                                         stdout=slave, stderr=self._stderr,
                                         start_new_session=True,
                                         preexec_fn=_become_controlling_terminal)
            os.close(slave)
            self.key_fd = self.out_fd = master
        self.pid = self.proc.pid

    def _read_some(self, timeout):
        """Reads what the door wrote, waiting up to `timeout` s; False at its end."""
        ready, _, _ = select.select([self.out_fd], [], [], timeout)
        if not ready:
            return True
        try:
            chunk = os.read(self.out_fd, READ_CHUNK)
        except OSError:  # EIO: the pty's slave side was closed by the door's end
            return False
        if not chunk:
            return False
        with self._output_lock:
            self.output += chunk
        return True

    def read_until(self, marker, timeout=10.0):
        """Reads the door's output until it holds `marker`; raises on its end or timeout."""
        deadline = time.monotonic() + timeout
        while True:
            with self._output_lock:
                if marker in self.output:
                    return
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no {marker!r} in the output within {timeout} s: "
                                   f"{bytes(self.output[-400:])!r}")
            if not self._read_some(left):
                raise RuntimeError(f"the door's output ended before {marker!r}: "
                                   f"{bytes(self.output[-400:])!r} stderr: {self.stderr()!r}")

    def wait_asleep(self, timeout=2.0):
        """Waits until the kernel has the door asleep (state S), i.e. in its wait."""
        deadline = time.monotonic() + timeout
        while process_state(self.pid) != "S":
            if time.monotonic() > deadline:
                raise TimeoutError("the door did not go to sleep")
            time.sleep(SLEEP_CHECK_INTERVAL)

    def start_draining(self):
        """Keeps reading the door's output in a thread (blocked in read(2), it costs the
        door nothing) so that its writes never stall on a full pipe or pty."""
        def drain():
            while self._read_some(None):
                pass
        self._drainer = threading.Thread(target=drain, daemon=True)
        self._drainer.start()

    def send(self, data):
        os.write(self.key_fd, data)

    def wait(self, timeout=None):
        """Waits for the door's end; gives its exit status (or -signal). The rusage of the
        whole run is kept in self.rusage."""
        if timeout is not None:
            deadline = time.monotonic() + timeout
            while True:
                pid, status, rusage = os.wait4(self.pid, os.WNOHANG)
                if pid:
                    break
                if time.monotonic() > deadline:
                    raise TimeoutError("the door did not end")
                time.sleep(0.01)
        else:
            _, status, rusage = os.wait4(self.pid, 0)
        self.status = os.waitstatus_to_exitcode(status)
        self.rusage = rusage
        self.proc.returncode = self.status
        return self.status

    def hand_off(self):
        """The bytes of CORREO.BAT, or None when it was not written."""
        path = os.path.join(self.board, HAND_OFF_FILE)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def stderr(self):
        self._stderr.flush()
        with open(os.path.join(self.board, ".stderr"), "rb") as f:
            return f.read()

    def close(self):
        """Ends the door if it still runs (only this process, by its id), closes the
        descriptors and removes the board copy."""
        if self.status is None:
            try:
                self.proc.kill()
            except ProcessLookupError:
                pass
            self.wait()
        # The door's end closed its side, so the drainer meets the end of the output.
        if self._drainer is not None:
            self._drainer.join(timeout=1.0)
        for fd in {self.key_fd, self.out_fd}:
            try:
                os.close(fd)
            except OSError:
                pass
        self._stderr.close()
        shutil.rmtree(self.board, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def print_table(headers, rows):
    """Prints rows of strings as a plain table with aligned columns."""
    widths = [max(len(str(x)) for x in column) for column in zip(headers, *rows)]
    line = "  ".join(h.ljust(w) for h, w in zip(headers, widths))
    print(line)
    print("  ".join("-" * w for w in widths))
    for row in rows:
        print("  ".join(str(x).rjust(w) for x, w in zip(row, widths)))
