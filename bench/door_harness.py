"""What the door benchmarks share: the real quorvel binary started by the tests' door
launcher (tests/e2e/support/door_launcher.py) in a scratch copy of a board directory, with
its console wired one of the two ways a board runs it, and the kernel's account of the CPU
time and wake-ups of the door.

The two console set-ups:
  pipe  standard input is a pipe that stays open with nothing written until the key
        (redirected input), standard output a pipe;
  pty   standard input and output are the slave side of a pseudo-terminal, which is also
        the door's controlling terminal (the interactive console).
"""

import os
import sys
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH_DIR)
sys.path.insert(0, os.path.join(REPO, "tests", "e2e", "support"))
from door_e2e import ARGS as DEFAULT_ARGS
from door_launcher import OPEN, Door

DEFAULT_BOARD = os.path.join(REPO, "examples", "board")
DEFAULT_BINARY = os.environ.get("QUORVEL_BIN", os.path.join(REPO, "build", "quorvel"))
CONSOLES = ("pipe", "pty")
HAND_OFF_FILE = "CORREO.BAT"
MENU_FILE = "BBS.MNU"
CONFIGURATION_FILE = "QUORVEL.CFG"
AFTER_CALL_LINE = 4  # 0-based: the fifth line

CLOCK_TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")
NANOS_PER_SECOND = 1_000_000_000
# How often the harness (not the door) looks at /proc while waiting for the door to sleep.
SLEEP_CHECK_INTERVAL = 0.001


def door_run(binary, board, console, args=None, wrapper=None):
    """One run of the door on a local line in a fresh copy of `board` (without a
    CORREO.BAT of an earlier run), its console as `console` says; `wrapper` is put before
    the binary on the command line (e.g. strace and its options). The launcher reads the
    door's output all along (blocked in read(2), that costs the door nothing), so its
    writes never stall on a full pipe or terminal."""
    if console not in CONSOLES:
        raise ValueError(f"console must be one of {CONSOLES}")
    return Door(binary, binding="local", console=console,
                keys=OPEN, base=board, files={HAND_OFF_FILE: None}, args=args or DEFAULT_ARGS,
                wrap=(lambda argv: list(wrapper) + argv) if wrapper else None)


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


def wait_asleep(pid, timeout=2.0):
    """Waits until the kernel has the process asleep (state S), i.e. in its wait."""
    deadline = time.monotonic() + timeout
    while process_state(pid) != "S":
        if time.monotonic() > deadline:
            raise TimeoutError("the door did not go to sleep")
        time.sleep(SLEEP_CHECK_INTERVAL)


def print_table(headers, rows):
    """Prints rows of strings as a plain table with aligned columns."""
    widths = [max(len(str(x)) for x in column) for column in zip(headers, *rows)]
    line = "  ".join(h.ljust(w) for h, w in zip(headers, widths))
    print(line)
    print("  ".join("-" * w for w in widths))
    for row in rows:
        print("  ".join(str(x).rjust(w) for x, w in zip(row, widths)))
