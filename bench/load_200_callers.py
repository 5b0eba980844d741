#!/usr/bin/env python3
"""Two hundred doors waiting for a key at once, each with its own loopback caller (listen:
and fd:N, telnet and raw, as in the load test): the CPU all of them take together over a
window while every one waits (goal: under 2% of one core), and each door's peak resident
memory, VmHWM (goal: under 4 MB). Then every caller chooses an entry and each door's
CORREO.BAT and exit status are checked. A measurement, not a test.

    bench/load_200_callers.py [--binary build/quorvel] [--doors 200] [--seconds 10]
"""

import argparse
import os
import random
import resource
import shutil
import sys
import tempfile
import threading
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH_DIR)
sys.path[:0] = [os.path.join(REPO, "tests", "load"), os.path.join(REPO, "tests", "e2e", "support")]
from load_callers import CallerPlan, DoorUnderLoad, expected_hand_off

DEFAULT_BINARY = os.environ.get("QUORVEL_BIN", os.path.join(REPO, "build", "quorvel"))
NANOS_PER_SECOND = 1_000_000_000
SETTLE_SECONDS = 1.0  # after the last menu is shown, before the window opens
FDS_PER_DOOR = 4


def run_ns(pid):
    """Nanoseconds the process has spent on a CPU, over its threads."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
            total += int(f.read().split()[0])
    return total


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=DEFAULT_BINARY)
    parser.add_argument("--doors", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=10.0)
    options = parser.parse_args()

    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    needed = options.doors * FDS_PER_DOOR + 64
    if soft < needed:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(needed, hard), hard))

    rng = random.Random(1)
    go = threading.Event()
    root = tempfile.mkdtemp(prefix="quorvel-load-bench-")
    doors = []
    try:
        for i in range(options.doors):
            plan = CallerPlan("wait", rng.choice([b"1", b"2", b"3"]), listen=i % 3 != 0,
                              telnet=i % 4 != 0)
            doors.append(DoorUnderLoad(options.binary, root, i, plan, go=go))
        callers = [threading.Thread(target=door.call, daemon=True) for door in doors]
        for caller in callers:
            caller.start()
        # Every caller has the whole menu once its thread waits on `go`.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not all(
                door.received.endswith(b"hang up\r\n") or door.failure for door in doors):
            time.sleep(0.05)
        time.sleep(SETTLE_SECONDS)
        pids = [door.process.pid for door in doors]
        before = [run_ns(pid) for pid in pids]
        started = time.monotonic_ns()
        time.sleep(options.seconds)
        after = [run_ns(pid) for pid in pids]
        window_ns = time.monotonic_ns() - started
        peaks = [peak_kib(pid) for pid in pids]

        go.set()
        for caller in callers:
            caller.join(60)
        for door in doors:
            door.wait_end(60)
        bad = [door.index for door in doors
               if door.failure or door.status != 0 or door.hand_off() != expected_hand_off(door.plan)]

        cpu_ns = sum(a - b for a, b in zip(after, before))
        share = 100.0 * cpu_ns / window_ns
        per_door = sorted(a - b for a, b in zip(after, before))
        print("doors: %d (listen: %d, fd: %d; raw: %d)" % (
            len(doors), sum(d.plan.listen for d in doors), sum(not d.plan.listen for d in doors),
            sum(not d.plan.telnet for d in doors)))
        print("window: %.1f s, all doors waiting" % (window_ns / NANOS_PER_SECOND))
        print("CPU of all doors together: %.2f ms = %.4f%% of one core (goal: under 2%%)"
              % (cpu_ns / 1e6, share))
        print("CPU per door in the window: median %.3f ms, max %.3f ms"
              % (per_door[len(per_door) // 2] / 1e6, per_door[-1] / 1e6))
        print("peak RSS (VmHWM) per door: min %d KiB, median %d KiB, max %d KiB (goal: under 4096)"
              % (min(peaks), sorted(peaks)[len(peaks) // 2], max(peaks)))
        print("hand-offs and exit statuses: %s" % ("all as expected" if not bad else "WRONG: %s" % bad))
        return 1 if bad else 0
    finally:
        for door in doors:
            door.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
