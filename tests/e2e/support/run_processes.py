"""A node's run seen from outside, through /proc: the children of a process, the moment a
runner's first child appears, the processes whose working directory lies in a directory,
the end of a process that is not the test's own child, and whether a node is held."""

import errno
import fcntl
import os
import select
import time


def _parent_of(pid):
    """The parent pid of a live process, or None (gone, or a zombie)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return None if fields[0] == "Z" else int(fields[1])


# The kernel's flag of a process that has begun to exit (include/linux/sched.h): its
# descriptors, and so its locks, go before the end is reported.
PF_EXITING = 0x00000004


def exiting(pid):
    """Whether process `pid` has begun to exit, or is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return True
    return fields[0] in ("Z", "X") or int(fields[6]) & PF_EXITING != 0


def children(pid):
    """The pids of the children of `pid` (from its children list where the kernel keeps
    one, else by a scan of every process)."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(child) for child in f.read().split()]
    except FileNotFoundError:
        if os.path.exists("/proc/%d" % pid):
            return [int(entry) for entry in os.listdir("/proc")
                    if entry.isdigit() and _parent_of(int(entry)) == pid]
        return []
    except OSError:
        return []


def executable(pid):
    """The path of the program `pid` runs, or None."""
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return None


def first_child(pid, limit, program=None):
    """The first child of `pid`, looked for without pause for up to `limit` seconds (the
    moment it appears is what matters); with `program`, once that child runs it. None
    when none came in time."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        for child in children(pid):
            if program is None or executable(child) == program:
                return child
    return None


def runs_program(pid, program, limit):
    """Whether `pid` runs `program` within `limit` seconds, looked for without pause (the
    moment it does is what matters)."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if executable(pid) == program:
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


def wait_for_end(pid, limit):
    """Waits up to `limit` seconds for process `pid` (anyone's child) to end; True when it
    has ended (a zombie counts as ended)."""
    try:
        handle = os.pidfd_open(pid)
    except ProcessLookupError:
        return True
    try:
        ready, _, _ = select.select([handle], [], [], limit)
        return bool(ready)
    finally:
        os.close(handle)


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
