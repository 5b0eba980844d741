"""What each caller of a soak does, drawn from the soak's seed and the call's own number, so
that one call of a run can be told again from the two numbers alone: the way the board hands
the line over, the drop file, the caller's own field values, the keys and their delays, and
whether and when the call is cut short by the caller or the board."""

import collections
import random
import string

# How the board hands the caller's line to quorvel-node (quorvel-node(1), THE CALLER'S
# LINE): its standard input and output, a socket passed as a descriptor, or a connection the
# door makes back to the board.
WAYS = ("stdio", "fd", "connect")
DROP_FILES = (None, "DOOR32.SYS", "DOOR.SYS", "DORINFO1.DEF")
# Rates the door takes from the caller (the sample's QUORVEL.CFG does not lock the rate).
RATES = ("1200", "2400", "9600", "19200", "38400")

# The sample board's keys: the first three keep the line and run a target (key 2 the
# sister board's, through quorvel-gate), the last two log off, 6 to 9 are turned away with
# the menu again, and a key with no item file ends the call with nothing run.
TARGETS = {b"1": "mailnet", b"2": "sister", b"3": "games"}
LOG_OFF_KEYS = (b"4", b"5")
INVALID_KEYS = b"6789"
NO_ITEM_KEYS = (b"0", b"a", b"Q")
# The sister board's menu has three entries: its last two both log off there.
SISTER_KEYS = (b"2", b"3")
KEY_WEIGHTS = {b"1": 20, b"2": 30, b"3": 20, b"4": 15, b"5": 15}

# What cuts a call short: the caller hanging up (its end of the line closed), or the
# board's SIGHUP to the runner.
HANG_UP, SIGHUP = "hang up", "SIGHUP"
# When: a moment after the runner's start (the door may not have started yet), at the first
# bytes of the welcome, while the menu waits for the key, just after the key (the door may
# be ending with the key's line, or its target starting), or while the chosen target runs.
MOMENTS = ("start", "menu", "waiting", "key", "target")
# Just after the key, any key but the sister board's (whose gateway may or may not have
# reached it by then, which the sister board's count of its calls could not tell).
KEYS_CUT_AT_ONCE = (b"1", b"3") + LOG_OFF_KEYS + NO_ITEM_KEYS
# A target that the cut must end stays on the line far longer than the cut's limit.
TARGET_SECONDS_WHEN_CUT = 30.0

CallPlan = collections.namedtuple(
    "CallPlan", "number way raw by_option drop_file rate handle extra invalid key key_delay cut moment "
    "cut_delay target_seconds sister_key")
CallPlan.__doc__ = """One caller's plan: `way` of WAYS, `raw` for a socket without telnet
processing, `by_option` for the binding given with --line rather than QUORVEL_COM1; the
drop file's name or None; the caller's rate, handle and (without a drop file) a second field
of its own; the turned-away keys pressed first, the key (None when the call is cut before
one) after `key_delay` seconds; `cut` (None, HANG_UP or SIGHUP) at `moment`, `cut_delay`
seconds into it; how long the target stays on the line; the key pressed at the sister
board."""


def letters(rng, count):
    return "".join(rng.choice(string.ascii_uppercase) for _ in range(count))


def draw_plan(seed, number):
    """The plan of call `number` of the soak of `seed`."""
    rng = random.Random("%d:%d" % (seed, number))
    way = rng.choice(WAYS)
    drop_file = rng.choice(DROP_FILES)
    # Where DOOR32.SYS names the socket handed over, it alone says how the line is bound.
    bound_here = way != "stdio" and not (way == "fd" and drop_file == "DOOR32.SYS")
    raw = bound_here and rng.random() < 0.5
    by_option = bound_here and rng.random() < 0.5
    rate = rng.choice(RATES)
    # Capitals: the door passes its fields on upper-cased.
    handle, extra = "C%05d%s" % (number, letters(rng, 2)), "F" + letters(rng, 6)
    cut = moment = None
    cut_delay = 0.0
    draw = rng.random()
    if draw < 0.10:
        key = rng.choice(NO_ITEM_KEYS)
    else:
        key = rng.choices(list(KEY_WEIGHTS), weights=list(KEY_WEIGHTS.values()))[0]
    if draw >= 0.50:
        cut = HANG_UP if draw < 0.75 else SIGHUP
        moment = rng.choice(MOMENTS)
        key = {"target": rng.choice(list(TARGETS)), "key": rng.choice(KEYS_CUT_AT_ONCE)}.get(moment)
        cut_delay = {"start": rng.uniform(0.005, 0.4), "menu": 0.0, "key": rng.uniform(0.0, 0.05)}.get(
            moment, rng.uniform(0.0, 1.5))
    invalid = bytes(rng.choice(INVALID_KEYS) for _ in range(rng.choice((0, 0, 1, 2)))) if key else b""
    return CallPlan(number, way, raw, by_option, drop_file, rate, handle, extra, invalid, key,
                    rng.uniform(0.0, 1.5), cut, moment, cut_delay,
                    TARGET_SECONDS_WHEN_CUT if moment in ("key", "target") else rng.uniform(0.1, 2.0),
                    rng.choice(SISTER_KEYS))


def describe_way(plan):
    """The way the line was handed over, in words: "fd,raw by --line, DOOR32.SYS"."""
    way = plan.way + (",raw" if plan.raw else "")
    if plan.way == "fd" and plan.drop_file == "DOOR32.SYS":
        way += " by the drop file"
    elif plan.way != "stdio":
        way += " by --line" if plan.by_option else " by QUORVEL_COM1"
    return way + ", " + (plan.drop_file or "no drop file")


def describe_choices(plan):
    """What the caller chose, in words."""
    parts = []
    if plan.invalid:
        parts.append("turned-away keys %s" % plan.invalid.decode())
    if plan.key is not None:
        parts.append("key %r after %.2f s" % (plan.key.decode(), plan.key_delay))
        if plan.key == b"2" and plan.moment is None:
            parts.append("key %s at the sister board" % plan.sister_key.decode())
        if plan.key in TARGETS:
            parts.append("the target on the line up to %.1f s" % plan.target_seconds)
    if plan.cut is not None:
        parts.append("%s at %s +%.3f s" % (plan.cut, plan.moment, plan.cut_delay))
    return ", ".join(parts)
