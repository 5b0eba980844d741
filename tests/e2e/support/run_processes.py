"""A node's run seen from outside, through /proc: the children and descendants of a process,
the moment a runner's first child (or its first child's child) appears, the processes whose working directory lies in a
directory or that belong to a process group or session, the end of processes that are not
the test's own children, and whether a node is held."""

import errno
import fcntl
import os
import select
import time


def stat_fields(pid):
    """The fields of /proc/PID/stat after the program's name (the state, the parent, the
    process group, the session...), or None when the process is gone. The name may hold
    anything, ")" and blanks included, so the fields are taken after its last ")"."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None


def _parent_of(pid):
    """The parent pid of a live process, or None (gone, or a zombie)."""
    fields = stat_fields(pid)
    return None if fields is None or fields[0] == "Z" else int(fields[1])


# The kernel's flag of a process that has begun to exit (include/linux/sched.h): its
# descriptors, and so its locks, go before the end is reported.
PF_EXITING = 0x00000004


def exiting(pid):
    """Whether process `pid` has begun to exit, or is gone."""
    fields = stat_fields(pid)
    return fields is None or fields[0] in ("Z", "X") or int(fields[6]) & PF_EXITING != 0


def children(pid):
    """The pids of the children of `pid` (from the children lists the kernel keeps for each
    of its threads, as a child is listed under the thread that forked it; else by a scan
    of every process)."""
    if os.path.exists("/proc/%d/task/%d" % (pid, pid)) and not os.path.exists(
            "/proc/%d/task/%d/children" % (pid, pid)):
        return [int(entry) for entry in os.listdir("/proc") if entry.isdigit() and _parent_of(int(entry)) == pid]
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found  # gone
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(child) for child in f.read().split()]
        except OSError:
            pass  # a thread that ended meanwhile: its children went to another one
    return found


def descendants(pid):
    """The pids of the children of `pid`, their children and so on, from the children lists
    (right for a process whose threads do not come and go, such as a runner)."""
    found, next_one = children(pid), 0
    while next_one < len(found):
        found += children(found[next_one])
        next_one += 1
    return found


def executable(pid):
    """The path of the program `pid` runs, or None."""
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return None


def first_descendant(pid, limit, generation=1, program=None):
    """The first process `generation` levels below `pid` (1: a child, 2: a child's child),
    looked for without pause for up to `limit` seconds (the moment it appears is what
    matters); with `program`, once that process runs it. None when none came in time."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        found = [pid]
        for _ in range(generation):
            found = [child for parent in found for child in children(parent)]
        for process in found:
            if program is None or executable(process) == program:
                return process
    return None


def runs_program(pid, program, limit):
    """Whether `pid` runs `program` within `limit` seconds, looked for without pause (the
    moment it does is what matters)."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if executable(pid) == program:
            return True
    return False


# The kernel's bits of SIGHUP and SIGTERM in a mask of /proc/PID/status (bit N-1 for signal N).
HANG_UP_BITS = (1 << (1 - 1)) | (1 << (15 - 1))


def holds_hang_up(pid, limit):
    """Whether `pid` has SIGHUP and SIGTERM blocked within `limit` seconds (a runner does
    once its own start-up block ran), looked for without pause (the moment it does is what
    matters); False once it is gone."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/status" % pid) as f:
                blocked = [line.split()[1] for line in f if line.startswith("SigBlk:")]
        except OSError:
            return False
        if blocked and int(blocked[0], 16) & HANG_UP_BITS == HANG_UP_BITS:
            return True
    return False


def processes_in(directory):
    """The live processes whose working directory is `directory` or lies below it."""
    directory = os.path.realpath(directory)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            cwd = os.readlink("/proc/%s/cwd" % entry)
        except OSError:
            continue
        if cwd == directory or cwd.startswith(directory + "/"):
            found.append(int(entry))
    return found


def _live_stats():
    """(pid, stat fields) of every live process but the zombies, from one scan of /proc."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = stat_fields(int(entry))
            if fields is not None and fields[0] != "Z":
                yield int(entry), fields


def process_group_members(group):
    """The pids of the live processes of process group `group`."""
    return [pid for pid, fields in _live_stats() if int(fields[2]) == group]


def sessions_members(leaders):
    """{leader: the pids of the live processes of the session or the process group it
    started} for each of `leaders` (a process started in a session of its own names both),
    from one scan of /proc."""
    members = {leader: [] for leader in leaders}
    for pid, fields in _live_stats():
        for leader in {int(fields[2]), int(fields[3])} & members.keys():
            members[leader].append(pid)
    return members


def session_members(leader):
    """The pids of the live processes of the session or the process group `leader` started."""
    return sessions_members([leader])[leader]


def descendants_by_scan(pid):
    """The pids of the descendants of `pid`, from one scan of every process's parent: right
    also for a parent whose threads come and go, whose children move between their lists."""
    below = {}
    for child, fields in _live_stats():
        below.setdefault(int(fields[1]), []).append(child)
    found, next_one = list(below.get(pid, [])), 0
    while next_one < len(found):
        found += below.get(found[next_one], [])
        next_one += 1
    return found


def wait_for_end(pid, limit):
    """Waits up to `limit` seconds for process `pid` (anyone's child) to end; True when it
    has ended (a zombie counts as ended)."""
    return not wait_for_ends(open_ends([pid]), limit)


def open_ends(pids):
    """A handle on the end of each live process of `pids` (a pidfd, which names that process
    even once its pid is taken again): {pid: handle}; a process already gone is left out."""
    handles = {}
    for pid in pids:
        try:
            handles[pid] = os.pidfd_open(pid)
        except ProcessLookupError:
            pass
    return handles


def wait_for_ends(handles, limit):
    """Waits up to `limit` seconds for the end of every process of `handles` (open_ends),
    each in one poll(2) with what is left of the limit, and closes the handles; the pids of
    those that had not ended by then."""
    deadline = time.monotonic() + limit
    living = []
    for pid, handle in handles.items():
        if not ended_within(handle, max(0.0, deadline - time.monotonic())):
            living.append(pid)
        os.close(handle)
    return living


def ended_within(handle, seconds):
    """Whether the process of the pidfd `handle` ends within `seconds` (or has ended)."""
    waiting = select.poll()
    waiting.register(handle, select.POLLIN)
    return bool(waiting.poll(seconds * 1000))


def node_is_held(node):
    """True when another process holds the node directory (its exclusive flock)."""
    holder = os.open(node, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return False
    except OSError as error:
        if error.errno != errno.EWOULDBLOCK:
            raise
        return True
    finally:
        os.close(holder)


def end_processes(pids):
    """Kills each process of `pids` that still runs (a test's own leftovers), by its id."""
    for pid in pids:
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass
