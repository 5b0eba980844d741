"""The soak's samples, taken through /proc and the file system: how many processes descend
from the soak, the descriptors the soak and they hold open, the memory (RSS) of the doors
among them, the nodes directory's size and the two logs' sizes."""

import collections
import os

from run_processes import descendants_by_scan, executable

Sample = collections.namedtuple(
    "Sample", "seconds live ended processes soak_fds fds doors door_rss_kib node_dirs nodes_bytes "
    "node_log_bytes run_log_bytes")
Sample.__doc__ = """One sample: seconds since the soak began, calls live and ended, the
soak's descendants, the descriptors open in the soak itself and in it and its descendants,
the doors among them and their resident memory in KiB, the node directories and the bytes
of the nodes directory besides the runner's log, the runner's log (in the nodes directory)
and the doors' run log (QUORVEL_LOG)."""


def _open_descriptors(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return 0  # ended meanwhile


def _resident_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def _size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def _nodes_directory(nodes, node_log):
    """(node directories, the bytes of every file below `nodes` but the runner's log)."""
    node_dirs = total = 0
    for directory, subdirectories, files in os.walk(nodes):
        if directory == nodes:
            node_dirs = len(subdirectories)
        for name in files:
            path = os.path.join(directory, name)
            if path != node_log:
                total += _size(path)
    return node_dirs, total


def take_sample(seconds, live, ended, door, boards):
    """A Sample of this process's tree now; `door` is the door program's path."""
    soak = os.getpid()
    tree = descendants_by_scan(soak)
    door = os.path.realpath(door)
    # A door that is ending has let its memory go: it counts no more as a live one.
    resident = [kib for kib in (_resident_kib(pid) for pid in tree if executable(pid) == door) if kib > 0]
    node_dirs, nodes_bytes = _nodes_directory(boards.nodes, boards.node_log)
    soak_fds = _open_descriptors(soak)
    return Sample(round(seconds, 1), live, ended, len(tree), soak_fds,
                  soak_fds + sum(_open_descriptors(pid) for pid in tree), len(resident), sum(resident),
                  node_dirs, nodes_bytes, _size(boards.node_log),
                  _size(boards.run_log))
