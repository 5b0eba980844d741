"""What the end-to-end tests, the load test and the benchmarks share: the sample board and
what its caller is shown and leaves in CORREO.BAT, the door's fixed texts, the environment a
run gets, and small file helpers. The door itself is started by door_launcher.Door, and what
it sends is read with reading.read_until."""

import os
import signal

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE_BOARD = os.path.normpath(os.path.join(HERE, "..", "..", "..", "examples", "board"))
ARGS = ["2400", "1", "AAA", "BBB"]

WELCOME = b"Welcome to Quorvel\r\n \r\nPress the number of your choice\r\n \r\n"
CARRIER_LOST = b"Carrier is lost.\r\n"
# The carrier watch looks every two seconds; a lost caller is noticed within this.
CARRIER_NOTICE_LIMIT = 3.0
# The bound of every wait in these tests, in seconds; a passing run never reaches it.
WAIT = 20

# Every signal whose default action ends a process, but SIGKILL and the three the programs
# take otherwise (SIGHUP and SIGTERM, the hang-up; SIGINT, which ends no call): the door and
# the gateway must give back every terminal they changed and then end by the signal's own
# default action.
ENDING_SIGNALS = (
    signal.SIGQUIT, signal.SIGILL, signal.SIGTRAP, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE,
    signal.SIGSEGV, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGSTKFLT,
    signal.SIGXCPU, signal.SIGXFSZ, signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO,
    signal.SIGPWR, signal.SIGSYS, signal.SIGRTMIN, signal.SIGRTMIN + 5, signal.SIGRTMAX,
)

# Set to 1 by ctest in a build with the sanitizers (tests/CMakeLists.txt): the few cases that
# cannot hold under them leave out only that part, which the normal build runs.
SANITIZED = os.environ.get("QUORVEL_SANITIZED") == "1"
# The fault signals whose handlers AddressSanitizer installs before main() for its own reports
# (its handle_segv, handle_sigbus and handle_sigfpe). The programs take a signal only while
# its action is the default, so in a sanitized build these end them by the sanitizer's report,
# without the terminals given back first.
SANITIZER_SIGNALS = (signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE)


def signals_to_send(signals):
    """`signals` without those the sanitizer keeps for itself, in a sanitized build."""
    return tuple(number for number in signals if not (SANITIZED and number in SANITIZER_SIGNALS))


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

