#!/usr/bin/env python3
"""Measures the time from the caller's key arriving to the door having written CORREO.BAT
and ended.

Each run starts the real binary in a scratch copy of the board (see door_harness.py for the
two console set-ups), reads its output until the last menu line, waits until the kernel has
it asleep in its wait (plus a short settle), then takes the time, writes the key, blocks in
wait4(2) until the door has ended and takes the time again. CORREO.BAT is written before
the end, so the figure bounds the time to the hand-off file as well; each run checks that
the file holds what the key asks for.

    bench/door_key_latency.py [--binary build/quorvel] [--runs 50] [--console pipe|pty|both]
"""

import argparse
import math
import os
import statistics
import sys
import time

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
import door_harness as harness

# Under this many milliseconds from the key to the end is the goal.
GOAL_MS = 5.0
STARTUP_TIMEOUT = 10.0
END_TIMEOUT = 10.0


def one_run(args, console):
    """Gives (milliseconds from the key to the end, CORREO.BAT as asked, exit status)."""
    marker = harness.last_menu_text(args.board)
    with harness.door_run(args.binary, args.board, console, args.door_args) as run:
        run.read_local_until(marker, STARTUP_TIMEOUT)
        harness.wait_asleep(run.pid)
        time.sleep(args.settle)
        key = args.key.encode()
        start = time.perf_counter_ns()
        run.type(key)
        status = run.wait()
        end = time.perf_counter_ns()
        ok = run.correo() == harness.expected_hand_off(run.board, args.key, run.args)
        return (end - start) / 1e6, ok, status


def percentile(sorted_values, share):
    """The nearest-rank percentile of already sorted values."""
    rank = max(1, math.ceil(share * len(sorted_values)))
    return sorted_values[rank - 1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=harness.DEFAULT_BINARY)
    parser.add_argument("--board", default=harness.DEFAULT_BOARD)
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("--console", choices=harness.CONSOLES + ("both",), default="both")
    parser.add_argument("--key", default="1", help="the key sent in each run")
    parser.add_argument("--settle", type=float, default=0.02,
                        help="seconds to wait after the door is asleep, before the key")
    parser.add_argument("door_args", nargs="*", default=harness.DEFAULT_ARGS)
    args = parser.parse_args()
    if not os.access(args.binary, os.X_OK):
        sys.exit(f"no quorvel binary at {args.binary} (give --binary or QUORVEL_BIN)")
    consoles = harness.CONSOLES if args.console == "both" else (args.console,)

    rows = []
    worst_p95 = 0.0
    for console in consoles:
        latencies = []
        wrong = 0
        bad_status = 0
        for _ in range(args.runs):
            ms, ok, status = one_run(args, console)
            latencies.append(ms)
            wrong += 0 if ok else 1
            bad_status += 0 if status == 0 else 1
        latencies.sort()
        p95 = percentile(latencies, 0.95)
        worst_p95 = max(worst_p95, p95)
        rows.append([console, str(args.runs), f"{latencies[0]:.3f}",
                     f"{statistics.median(latencies):.3f}", f"{p95:.3f}",
                     f"{latencies[-1]:.3f}", str(wrong), str(bad_status)])
    print(f"Key to CORREO.BAT written and door ended, ms ({os.cpu_count()} CPUs, "
          f"binary {args.binary})")
    harness.print_table(["console", "runs", "min", "median", "p95", "max", "wrong file",
                         "exit != 0"], rows)
    verdict = "met" if worst_p95 < GOAL_MS else "MISSED"
    print(f"goal: under {GOAL_MS:g} ms (judged on p95): {verdict}")


if __name__ == "__main__":
    main()
