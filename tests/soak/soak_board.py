"""The soak's boards, made in a temporary directory from the samples: the board the callers
call, with a hand-off directory whose targets record what the runner gave them; the sister
board that key 2 reaches through quorvel-gate, with the sample hand-off directory; and the
node numbers the soak's board writes into drop files."""

import collections
import os
import shlex
import shutil
import tempfile
import threading

from door_e2e import SAMPLE_BOARD
from node_board import SAMPLE_HANDOFF, write_target

# The sister board's own menu, so the caller can tell the two boards apart (as
# scripts/try-board's): its last two entries log off.
SISTER_MENU = (b"1  The sister board's message areas\r\n"
               b"2  Back across town\r\n"
               b"3  Log off and hang up\r\n")
SISTER_LAST_LINE = b"3  Log off and hang up\r\n"
BANNER = "Calling the sister board across town..."

# The first lines of every recording target: what the runner gave it (its process, the
# runner above its parent, the call's supervisor, the directory it started in, its words)
# into the call's own record, named by the call's number in the environment, which the
# runner passes on to the door and the targets.
# Written aside and then renamed, so that a target told of a hang-up as it starts, and
# ended by it while it writes, leaves no record cut short.
RECORD = """record="$SOAK_RECORDS/$SOAK_CALL.%s"
{
  printf 'pid=%%s\\nrunner=%%s\\ncwd=%%s\\n' "$$" "$(cut -d' ' -f4 /proc/$PPID/stat)" "$(pwd -P)"
  for word in "$@"; do printf 'word=%%s\\n' "$word"; done
} > "$record.part"
mv "$record.part" "$record"
"""
PART = ".part"
# An entry's target: it greets the caller with its words and stays on the line for
# SOAK_TARGET_SECONDS, as a door game would, then ends with status 0 (timeout's 124: the
# time ran out); when the caller hangs up first, cat meets the line's end and the target
# ends with status 3.
ENTRY = """printf 'SOAK %s %%s\\r\\n' "$*"
timeout "$SOAK_TARGET_SECONDS" cat > /dev/null
[ $? -eq 124 ] && exit 0
exit 3
"""
SISTER = "exec %s --banner %s %s\n"

Programs = collections.namedtuple("Programs", "door node gate")
Programs.__doc__ = "The paths of quorvel, quorvel-node and quorvel-gate that the soak runs."


def programs_in(directory):
    """The programs of a build directory (or of the directory the installed ones are in)."""
    return Programs(*(os.path.join(directory, name) for name in ("quorvel", "quorvel-node", "quorvel-gate")))


class SoakBoards:
    """The soak's directories under one temporary one (`work`), kept when the soak asks."""

    def __init__(self, programs, callers):
        self.work = tempfile.mkdtemp(prefix="quorvel-soak-")
        self.board = os.path.join(self.work, "board")
        self.nodes = os.path.join(self.board, "nodes")
        self.node_log = os.path.join(self.nodes, "quorvel-node.log")  # the runner's, by default
        self.run_log = os.path.join(self.work, "run.log")  # the doors' (QUORVEL_LOG)
        self.handoff = os.path.join(self.work, "handoff")
        self.records = os.path.join(self.work, "records")
        self.calls = os.path.join(self.work, "calls")
        self.sister = os.path.join(self.work, "sister")
        self.sister_handoff = os.path.join(self.work, "sister-handoff")
        self.sister_run_log = os.path.join(self.work, "sister-run.log")
        self.sister_errors = os.path.join(self.work, "sister-errors.log")  # the runners' standard error
        shutil.copytree(SAMPLE_BOARD, self.board)
        shutil.copytree(SAMPLE_BOARD, self.sister)
        with open(os.path.join(self.sister, "BBS.MNU"), "wb") as menu:
            menu.write(SISTER_MENU)
        shutil.copytree(SAMPLE_HANDOFF, self.sister_handoff)
        for directory in (self.handoff, self.records, self.calls):
            os.mkdir(directory)
        # The runner starts nothing from a hand-off directory or target its group or others may
        # write: the modes the package installs, whatever the umask and the checkout's.
        for handoff in (self.handoff, self.sister_handoff):
            os.chmod(handoff, 0o755)
        for name in os.listdir(self.sister_handoff):
            os.chmod(os.path.join(self.sister_handoff, name), 0o755)
        self.programs = programs
        # Calls without a drop file, and DORINFO1.DEF's, which names no node, take a node of
        # the pool 1-CALLERS; the nodes DOOR32.SYS and DOOR.SYS name come after it.
        self.pool = "1-%d" % callers
        self._free_named = list(range(2 * callers, callers, -1))
        self._lock = threading.Lock()

    def write_targets(self, sister_address):
        """The hand-off directory's recording targets; the sister entry calls
        `sister_address` through quorvel-gate."""
        for name in ("mailnet", "games"):
            write_target(self.handoff, name, RECORD % name + ENTRY % name)
        write_target(self.handoff, "sister", RECORD % "sister" + SISTER % tuple(
            shlex.quote(word) for word in (self.programs.gate, BANNER, sister_address)))
        write_target(self.handoff, "goodbye", RECORD % "goodbye" + "exit 0\n")

    def take_named_node(self):
        """A node number for a drop file that names one, which no other live call has."""
        with self._lock:
            return str(self._free_named.pop())

    def give_back_node(self, node):
        """`node` (take_named_node's) is free again: its call and everything of it ended."""
        with self._lock:
            self._free_named.append(int(node))

    def call_directory(self, number):
        """A directory of call `number`'s own (its drop file, the runner's standard error)."""
        directory = os.path.join(self.calls, str(number))
        os.mkdir(directory)
        return directory

    def take_records(self, number):
        """The records call `number`'s targets left, {target name: {"pid", "runner", "cwd":
        text, "words": [...]}}, removed as they are read (with any left half-written)."""
        records = {}
        prefix = "%d." % number
        for entry in os.listdir(self.records):
            if not entry.startswith(prefix):
                continue
            path = os.path.join(self.records, entry)
            if entry.endswith(PART):
                os.remove(path)  # a target ended while it wrote its record
                continue
            record = {"words": []}
            with open(path) as f:
                for line in f.read().splitlines():
                    name, _, value = line.partition("=")
                    if name == "word":
                        record["words"].append(value)
                    else:
                        record[name] = value
            records[entry[len(prefix):]] = record
            os.remove(path)
        return records
