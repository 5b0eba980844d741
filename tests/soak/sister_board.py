"""The sister board across town, as a small Linux board runs one: it accepts each caller the
gateway brings on a loopback port, offers character mode as a board's telnet server does,
and hands the connection to quorvel-node as a descriptor (QUORVEL_COM1=fd:N) with a node of
its own pool, the sample hand-off directory and its own menu. One thread accepts and reaps;
it sleeps in poll(2) on the listener, a wake-up pipe and the runners' pidfds."""

import collections
import os
import select
import socket
import threading
import time

from door_e2e import door_environment
from node_board import answer_caller

SisterRun = collections.namedtuple("SisterRun", "number status seconds leftovers")
SisterRun.__doc__ = """One call on the sister board: its runner's exit status, how long it
ran, and the processes of its session left once it had ended."""


class SisterBoard:
    def __init__(self, boards, children, nodes):
        self.boards = boards
        self.children = children
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.setblocking(False)  # every waiting caller accepted at each wake-up
        self.address = "127.0.0.1:%d" % self.listener.getsockname()[1]
        self.pool = "1-%d" % nodes
        self.runs = []
        self._started = 0
        self._live = {}  # pidfd -> (number, Popen, start time)
        self._wake_read, self._wake_write = os.pipe()
        self._stopping = False
        self._changed = threading.Condition()
        self._thread = threading.Thread(target=self._serve, daemon=True)

    def start(self):
        self._thread.start()

    def live(self):
        with self._changed:
            return len(self._live)

    def drain(self, limit):
        """Waits up to `limit` seconds for every sister call to end; True when they have."""
        deadline = time.monotonic() + limit
        with self._changed:
            return self._changed.wait_for(lambda: not self._live, max(0.0, deadline - time.monotonic()))

    def stop(self):
        self._stopping = True
        os.write(self._wake_write, b"x")
        self._thread.join()
        for handle, (_, process, _) in self._live.items():
            process.kill()  # only a runner that did not end in the drain; by its own id
            self.children.reap(process)
            os.close(handle)
        self.listener.close()
        os.close(self._wake_read)
        os.close(self._wake_write)

    def _serve(self):
        waiting = select.poll()
        waiting.register(self.listener, select.POLLIN)
        waiting.register(self._wake_read, select.POLLIN)
        while not self._stopping:
            for fd, _ in waiting.poll():
                if fd == self.listener.fileno():
                    for handle in self._answer_all():
                        waiting.register(handle, select.POLLIN)
                elif fd in self._live:
                    waiting.unregister(fd)
                    self._ended(fd)

    def _answer_all(self):
        """Answers every caller waiting to be accepted; the pidfds of the runners started."""
        handles = []
        while True:
            try:
                connection, _ = self.listener.accept()
            except BlockingIOError:
                return handles
            connection.setblocking(True)
            handle = self._answer(connection)
            if handle is not None:
                handles.append(handle)

    def _answer(self, connection):
        argv = [self.boards.programs.node, "--door", self.boards.programs.door, "--handoff",
                self.boards.sister_handoff, self.boards.sister, self.pool, "--", "38400", "1", "SISTER", "BOARD"]
        env = door_environment(QUORVEL_LOG=self.boards.sister_run_log)
        with open(self.boards.sister_errors, "ab") as errors:
            process = answer_caller(connection, argv, env, start=self.children.start, stderr=errors)
        if process is None:
            return None  # the gateway has gone already
        handle = os.pidfd_open(process.pid)
        self._started += 1
        with self._changed:
            self._live[handle] = (self._started, process, time.monotonic())
        return handle

    def _ended(self, handle):
        number, process, started = self._live[handle]
        status, leftovers = self.children.reap(process)
        os.close(handle)
        with self._changed:
            del self._live[handle]
            self.runs.append(SisterRun(number, status, time.monotonic() - started, leftovers))
            self._changed.notify_all()
