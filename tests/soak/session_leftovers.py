"""What is left of ended runs' sessions, looked for in one scan of /proc for all the runs
that ended meanwhile. With a hundred callers a scan per call's end costs more than the
soak can spare: each of its hundreds of reads waits for Python's lock behind the callers'
threads, so the boards' own work (the sister board's accepts) fell behind by seconds.

A run's runner is asked about once it has ended and before it is reaped: its pid, which
names its session and process group, cannot be taken by a new process until then."""

import threading

from run_processes import sessions_members


class SessionLeftovers:
    def __init__(self):
        self._changed = threading.Condition()
        self._asked = set()
        self._found = {}  # leader -> the live pids of its session or group
        self._thread = threading.Thread(target=self._look, daemon=True)
        self._thread.start()

    def left_of(self, leader):
        """The live processes of the session or process group of the ended, unreaped runner
        `leader`, from a scan begun after this call."""
        with self._changed:
            self._asked.add(leader)
            self._changed.notify_all()
            self._changed.wait_for(lambda: leader in self._found)
            return self._found.pop(leader)

    def _look(self):
        while True:
            with self._changed:
                self._changed.wait_for(lambda: self._asked)
                leaders, self._asked = self._asked, set()
            found = sessions_members(leaders)
            with self._changed:
                self._found.update(found)
                self._changed.notify_all()
