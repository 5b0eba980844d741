"""The caller's end of a line in the soak: what came so far, waiting for a text that comes
after what was waited for before (the menu comes again after a turned-away key), reading on
for a while (a caller's pause, which still takes what the door sends), sending and hanging
up. Every wait sleeps in poll(2), through reading.read_some."""

import time

from reading import read_some


class CallerFailed(Exception):
    """What the caller met instead of what it waited for."""


class CallerLine:
    def __init__(self, sock):
        self.sock = sock
        self.transcript = bytearray()
        self.ended = False
        self._waited_to = 0  # where the next wait_for looks from

    def _read(self, deadline):
        """One read into the transcript; False at the line's end or the deadline."""
        if self.ended:
            return False
        chunk = read_some(self.sock, deadline)
        if chunk is None:
            return False
        if not chunk:
            self.ended = True
            return False
        self.transcript += chunk
        return True

    def wait_for(self, marker, limit):
        """Reads until `marker` comes after what was waited for before; raises CallerFailed
        when the line ends or `limit` seconds pass first."""
        deadline = time.monotonic() + limit
        while (found := self.transcript.find(marker, self._waited_to)) < 0:
            if not self._read(deadline):
                raise CallerFailed("no %r %s" % (marker, "before the line ended" if self.ended
                                                  else "within %g s" % limit))
        self._waited_to = found + len(marker)

    def pause(self, seconds):
        """The caller waits `seconds` (or until the line ends), taking what comes meanwhile."""
        deadline = time.monotonic() + seconds
        while self._read(deadline):
            pass

    def read_to_end(self, limit):
        """Reads until the line ends; True when it did within `limit` seconds."""
        deadline = time.monotonic() + limit
        while self._read(deadline):
            pass
        return self.ended

    def send(self, data):
        self.sock.sendall(data)

    def hang_up(self):
        """The caller's end closed: the line's other end reads its end."""
        self.sock.close()
        self.ended = True
