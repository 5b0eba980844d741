#!/usr/bin/env python3
"""Measures the CPU a door uses while it waits for the caller's key.

For each console set-up (see door_harness.py) the real binary is started in a scratch copy
of the board, and once it has shown the whole menu and gone to sleep, the kernel's account
of it is sampled, the harness waits the window (10 s by default) without writing anything,
and samples again. The difference gives the CPU time (schedstat, in nanoseconds; stat's
utime+stime in clock ticks as a cross-check) and the wake-ups (voluntary context switches:
each is one return from a sleep). Then a key that names an entry is sent and CORREO.BAT is
checked, so every measured run is also a run that ended properly.

With --trace the same is repeated under strace, and the wait's system calls in the window
are summarised by kind and by the descriptor that woke the door: this shows what wakes it.
strace slows every call, so the CPU figures of that pass are not reported.

    bench/door_wait_cpu.py [--binary build/quorvel] [--seconds 10] [--console pipe|pty|both]
"""

import argparse
import collections
import os
import re
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
import door_harness as harness

# Less than this share of one core while waiting is the goal.
GOAL_CORE_PERCENT = 0.1
STARTUP_TIMEOUT = 10.0
END_TIMEOUT = 10.0
WAIT_CALLS = ("poll", "ppoll", "read", "select", "pselect6", "epoll_wait", "epoll_pwait",
              "nanosleep", "clock_nanosleep")

# One line of `strace -f -ttt`: pid, epoch time, call, arguments, result.
TRACE_LINE = re.compile(r"^(\d+)\s+(\d+\.\d+)\s+(\w+)\((.*)\)\s+=\s+(.*)$")
READY_FD = re.compile(r"fd=(\d+), revents=([\w|]+)")


def measure(args, console, wrapper=None):
    """One run: gives the two samples, the window's wall times (epoch s), the exit status
    and whether CORREO.BAT held what the key asks for."""
    marker = harness.last_menu_text(args.board)
    with harness.door_run(args.binary, args.board, console, args.door_args,
                          wrapper=wrapper) as run:
        run.read_local_until(marker, STARTUP_TIMEOUT)
        harness.wait_asleep(run.pid)
        pid = run.pid if wrapper is None else None
        wall_start = time.time()
        before = harness.cpu_sample(pid) if pid else None
        time.sleep(args.seconds)
        after = harness.cpu_sample(pid) if pid else None
        wall_end = time.time()
        run.type(args.key.encode())
        status = run.wait(END_TIMEOUT)
        hand_off = run.correo()
        expected = harness.expected_hand_off(run.board, args.key, run.args)
        return {"before": before, "after": after, "wall": (wall_start, wall_end),
                "status": status, "hand_off_ok": hand_off == expected, "hand_off": hand_off}


def cpu_row(console, result):
    before, after = result["before"], result["after"]
    window_s = (after["time"] - before["time"]) / harness.NANOS_PER_SECOND
    run_ms = (after["run_ns"] - before["run_ns"]) / 1e6
    ticks = after["ticks"] - before["ticks"]
    wakes = after["voluntary"] - before["voluntary"]
    preempted = after["involuntary"] - before["involuntary"]
    percent = run_ms / 1000.0 / window_s * 100.0
    return [console, f"{window_s:.2f}", f"{run_ms:.3f}", f"{percent:.4f}",
            f"{ticks * 1000 // harness.CLOCK_TICKS_PER_SECOND}", str(wakes),
            f"{wakes / window_s:.2f}", str(preempted), str(result["status"]),
            "ok" if result["hand_off_ok"] else repr(result["hand_off"])], percent


def summarise_trace(path, window):
    """Counts the wait calls the door started inside the window (strace stamps a call when
    it starts), and what each poll/ppoll returned: nothing, or the descriptors that were
    ready and how. The last ppoll counted is the one the key ends."""
    calls = collections.Counter()
    outcomes = collections.Counter()
    starts = []
    with open(path) as f:
        for line in f:
            m = TRACE_LINE.match(line.strip())
            if not m:
                continue
            stamp, call, arguments, result = float(m.group(2)), m.group(3), m.group(4), m.group(5)
            if not window[0] <= stamp <= window[1] or call not in WAIT_CALLS:
                continue
            calls[call] += 1
            if call in ("poll", "ppoll"):
                waits = not re.search(r",\s*0$", arguments)
                kind = call if waits else f"{call} without waiting"
                if result.startswith("0"):
                    outcomes[f"{kind}: nothing ready"] += 1
                else:
                    ready = ", ".join(f"fd {fd} {bits}" for fd, bits in READY_FD.findall(result))
                    outcomes[f"{kind}: ready {ready or result}"] += 1
                if call == "ppoll":
                    starts.append(stamp)
            elif call == "read":
                fd = arguments.split(",", 1)[0]
                outcomes[f"read fd {fd} -> {result.split()[0]}"] += 1
    gaps = [b - a for a, b in zip(starts, starts[1:])]
    return calls, outcomes, gaps


def run_trace(args, console):
    with tempfile.NamedTemporaryFile(prefix="quorvel-wait-", suffix=".trace", delete=False) as t:
        path = t.name
    try:
        wrapper = ["strace", "-f", "-ttt", "-o", path, "-e", "trace=" + ",".join(WAIT_CALLS)]
        result = measure(args, console, wrapper)
        calls, outcomes, gaps = summarise_trace(path, result["wall"])
    finally:
        os.remove(path)
    print(f"\n{console}: system calls started in the {args.seconds:g} s window, under strace "
          "(the last ppoll is the one the key ends)")
    harness.print_table(["call", "count"], sorted(calls.items()))
    print()
    harness.print_table(["outcome", "count"], sorted(outcomes.items()))
    if gaps:
        print(f"time between ppoll calls: min {min(gaps) * 1000:.1f} ms, "
              f"max {max(gaps) * 1000:.1f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=harness.DEFAULT_BINARY)
    parser.add_argument("--board", default=harness.DEFAULT_BOARD)
    parser.add_argument("--seconds", type=float, default=10.0, help="length of the window")
    parser.add_argument("--console", choices=harness.CONSOLES + ("both",), default="both")
    parser.add_argument("--key", default="1", help="the key that ends each run")
    parser.add_argument("--trace", action="store_true",
                        help="also run under strace and list what wakes the door")
    parser.add_argument("door_args", nargs="*", default=harness.DEFAULT_ARGS)
    args = parser.parse_args()
    if not os.access(args.binary, os.X_OK):
        sys.exit(f"no quorvel binary at {args.binary} (give --binary or QUORVEL_BIN)")
    consoles = harness.CONSOLES if args.console == "both" else (args.console,)

    rows = []
    worst = 0.0
    for console in consoles:
        row, percent = cpu_row(console, measure(args, console))
        rows.append(row)
        worst = max(worst, percent)
    print(f"CPU of a door waiting for a key ({os.cpu_count()} CPUs, "
          f"binary {args.binary})")
    harness.print_table(["console", "window s", "CPU ms", "% core", "ticks ms", "wake-ups",
                         "wake-ups/s", "preempted", "exit", "CORREO.BAT"], rows)
    verdict = "met" if worst < GOAL_CORE_PERCENT else "MISSED"
    print(f"goal: under {GOAL_CORE_PERCENT}% of one core: {verdict}")

    if args.trace:
        for console in consoles:
            run_trace(args, console)


if __name__ == "__main__":
    main()
