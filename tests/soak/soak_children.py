"""The processes the soak starts itself (the runners of both boards), what is left of their
sessions when they end, and the soak made the subreaper of everything they start: a process
that outlives its runner is handed to the soak rather than to init, so it is seen as a
child the soak never started, a stray."""

import ctypes
import os
import subprocess
import threading

from run_processes import children, executable, stat_fields
from session_leftovers import SessionLeftovers

PR_SET_CHILD_SUBREAPER = 36  # <linux/prctl.h>


def become_subreaper():
    """Makes this process the reaper of its descendants' orphans; raises OSError if not."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


class SoakChildren:
    """The runners the soak started and has not reaped yet; strays() finds the others."""

    def __init__(self):
        self._lock = threading.Lock()
        self._known = set()
        self._sessions = SessionLeftovers()

    def start(self, argv, **popen):
        """Popen(argv, **popen), known as the soak's own from the moment it exists."""
        with self._lock:
            process = subprocess.Popen(argv, **popen)
            self._known.add(process.pid)
        return process

    def reap(self, process):
        """The exit status of `process` (started here), whose end has been seen, and the
        processes of its session or group still running then, each (pid, program)."""
        left = [(pid, executable(pid)) for pid in self._sessions.left_of(process.pid)]
        with self._lock:
            status = process.wait()
            self._known.discard(process.pid)
        return status, left

    def strays(self):
        """The soak's children it did not start, as (pid, program or None once ended); one
        that has ended is reaped here, so each is found once."""
        found = []
        with self._lock:
            for pid in children(os.getpid()):
                if pid in self._known:
                    continue
                fields = stat_fields(pid)
                if fields is not None and fields[0] == "Z":
                    os.waitpid(pid, os.WNOHANG)
                    found.append((pid, None))
                elif fields is not None:
                    found.append((pid, executable(pid)))
        return found
