"""What the load test and the load benchmark share: a door in its own copy of the sample
board with COM1 on a loopback socket (listen: or an inherited fd:N, telnet or raw), the
plan of what its caller does, and the caller itself."""

from door_e2e import GOODBYE, HAND_OFF, LAST_MENU_LINE, REJECTED
from door_launcher import Door
from telnet import IAC

# How long a caller waits for any one thing from its door.
CALLER_WAIT = 60


class CallerPlan:
    """What one caller does. kind: "entry", "last entry", "hang up", "junk" or "wait"
    (waits for the menu, then for `go` before it sends its keys)."""

    def __init__(self, kind, keys, listen, telnet):
        self.kind = kind
        self.keys = keys
        self.listen = listen
        self.telnet = telnet

    def choice(self):
        """The first key the menu rule lets through, or None."""
        for key in self.keys:
            if key not in REJECTED:
                return bytes([key])
        return None

    def rejected_before_choice(self):
        return next(i for i, key in enumerate(self.keys) if key not in REJECTED)


def expected_hand_off(plan):
    if plan.kind == "hang up":
        return GOODBYE
    return HAND_OFF.get(plan.choice())


def make_plans(count, rng):
    """A mix of callers: most choose an entry (some after turned-away digits), some a last
    entry, some hang up mid-menu, some send junk; a third on inherited sockets, a quarter
    raw."""
    plans = []
    no_iac = [b for b in range(256) if b != IAC]
    for _ in range(count):
        draw = rng.random()
        if draw < 0.6:
            kind = "entry"
            keys = bytes(rng.choice(b"6789") for _ in range(rng.randint(0, 2))) + rng.choice([b"1", b"2", b"3"])
        elif draw < 0.75:
            kind, keys = "last entry", rng.choice([b"4", b"5"])
        elif draw < 0.85:
            kind, keys = "hang up", b""
        else:
            kind = "junk"
            keys = bytes(rng.choice(no_iac) for _ in range(rng.randint(1, 64)))
            if not any(k not in REJECTED for k in keys):
                keys += b"x"
        plans.append(CallerPlan(kind, keys, listen=rng.random() < 0.67, telnet=rng.random() < 0.75))
    return plans


class DoorUnderLoad:
    """One door and its caller. `call` runs the caller (in a thread of its own); failures
    are kept in `failure` rather than raised, so one bad door does not hide the others."""

    def __init__(self, binary, root, index, plan, go=None):
        self.index = index
        self.plan = plan
        self.go = go
        self.failure = None
        self.status = None
        binding = ("listen:127.0.0.1:0" if plan.listen else "fd") + ("" if plan.telnet else ",raw")
        # The local screen is not looked at: /dev/null, no reading thread for each door.
        self.door = Door(binary, binding=binding, console="discard", root=root,
                         name="door-%03d" % index, caller_timeout=CALLER_WAIT)
        self.process = self.door.process

    @property
    def received(self):
        return bytes(self.door.received)

    def call(self):
        door = self.door
        try:
            door.call()
            if self.plan.kind == "hang up":
                door.expect(b"Welcome to Quorvel", CALLER_WAIT)
                door.hang_up()
                return
            door.expect(LAST_MENU_LINE, CALLER_WAIT)
            if self.go is not None:
                self.go.wait()
            door.send(self.plan.keys)
            if not door.read_to_end(CALLER_WAIT)[1]:
                raise AssertionError("the line did not end")
        except Exception as error:  # kept for the test to report with its door
            self.failure = "door %d: %r" % (self.index, error)

    def wait_end(self, limit):
        try:
            self.status = self.door.wait(limit)
        except AssertionError:
            self.failure = self.failure or "door %d did not end" % self.index

    def hand_off(self):
        """CORREO.BAT (None when not written), also once the door is stopped."""
        return self._hand_off if hasattr(self, "_hand_off") else self.door.correo()

    def stop(self):
        """Ends the door if it still runs (this process only, by its id), keeps its
        CORREO.BAT and closes what the test holds (the board copy goes with it)."""
        self._hand_off = self.door.correo()
        self.door.close()
