#!/usr/bin/env python3
"""The figures of the door's speed goals that need whole runs of the real binary, each as
one ratio line against its anchor (1.00 or less meets the goal); bench/run-all adds the
instruction count and the start-up figure.

  bench/ratio_figures.py [BUILD/quorvel] [--runs 30] [--seconds 10] [--doors 20]

- the 5000-line menu to a raw socket caller against `cat` writing the same bytes to the
  same kind of socket, started with it as its standard output (lines_bench.py's
  interleaved runs; medians; goal within 10 times);
- a door waiting for its key: share of one core and wake-ups per second
  (door_wait_cpu.py, pipe console; goals 0.005% and 0.5/s), with beside it the share of a
  trivial C program (compiled here with `cc -O2`) asleep over the same window with the same
  wakes and system calls, which shows what the machine charges for such wakes;
- memory per door: the proportional set size (/proc/PID/smaps_rollup) of `--doors` doors
  waiting at once, averaged (goal under 0.5 MiB).
A measurement, not a test.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
import door_harness as harness
import door_wait_cpu
import lines_bench

MENU_GOAL = 10.0
CPU_GOAL_PERCENT = 0.005
WAKE_GOAL_PER_SECOND = 0.5
PSS_GOAL_KIB = 512


def menu_against_cat(quorvel, runs):
    door, plain, _, size = lines_bench.menu_delivery(quorvel, runs, 5000)
    d, c = statistics.median(door), statistics.median(plain)
    print("5000-line menu to a raw socket caller  %.1f ms vs cat %.2f ms = %.1fx  goal <= %gx  "
          "ratio %.2f  (%d bytes, medians of %d)" % (d * 1e3, c * 1e3, d / c, MENU_GOAL,
                                                      d / c / MENU_GOAL, size, runs))


# The door's wait as a trivial program makes it: each wake a zero-timeout ppoll (the look
# at the host), a zero-timeout poll of standard input (the console), then the ppoll that
# sleeps until the next carrier watch tick.
SLEEPER = r"""
#define _GNU_SOURCE
#include <poll.h>
#include <time.h>
int main(void) {
  for (;;) {
    struct pollfd none = {0, 0, 0}, in = {0, POLLIN, 0};
    struct timespec zero = {0, 0}, tick = {1, 977000000};
    ppoll(&none, 1, &zero, NULL);
    poll(&in, 1, 0);
    if (ppoll(&in, 1, &tick, NULL) != 0) return 0;
  }
}
"""


def sleeper_share(directory):
    """A started trivial sleeper and a function giving its share of one core (percent) since
    the first call, sampled like the door's."""
    source = os.path.join(directory, "sleeper.c")
    program = os.path.join(directory, "sleeper")
    with open(source, "w") as f:
        f.write(SLEEPER)
    subprocess.run(["cc", "-O2", "-o", program, source], check=True)
    proc = subprocess.Popen([program], stdin=subprocess.PIPE)
    harness.wait_asleep(proc.pid)
    first = harness.cpu_sample(proc.pid)

    def share():
        now = harness.cpu_sample(proc.pid)
        return 100.0 * (now["run_ns"] - first["run_ns"]) / (now["time"] - first["time"])
    return proc, share


def waiting_door(quorvel, seconds):
    args = types.SimpleNamespace(binary=quorvel, board=harness.DEFAULT_BOARD, seconds=seconds,
                                 key="1", door_args=harness.DEFAULT_ARGS)
    with tempfile.TemporaryDirectory(prefix="quorvel-sleeper-") as directory:
        sleeper, sleeper_percent = sleeper_share(directory)
        try:
            row, percent = door_wait_cpu.cpu_row("pipe", door_wait_cpu.measure(args, "pipe"))
            anchor = sleeper_percent()
        finally:
            sleeper.stdin.close()  # end of file wakes it and it ends
            sleeper.wait()
    wakes = float(row[6])
    print("waiting door, share of one core       %.4f%%  goal < %g%%  ratio %.2f  (%s s window; "
          "a C program with the same wakes %.4f%%, the door %.1fx it)"
          % (percent, CPU_GOAL_PERCENT, percent / CPU_GOAL_PERCENT, row[1], anchor,
             percent / anchor if anchor > 0 else float("inf")))
    print("waiting door, wake-ups per second     %.2f  goal <= %g  ratio %.2f"
          % (wakes, WAKE_GOAL_PER_SECOND, wakes / WAKE_GOAL_PER_SECOND))


def pss_kib(pid):
    with open("/proc/%d/smaps_rollup" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("Pss:"))


def memory_per_door(quorvel, doors):
    marker = harness.last_menu_text(harness.DEFAULT_BOARD)
    runs = [harness.door_run(quorvel, harness.DEFAULT_BOARD, "pipe") for _ in range(doors)]
    try:
        for run in runs:
            run.read_local_until(marker, 10.0)
            harness.wait_asleep(run.pid)
        sizes = [pss_kib(run.pid) for run in runs]
    finally:
        for run in runs:
            run.type(b"1")
            run.wait(10.0)
            run.close()
    mean = statistics.mean(sizes)
    print("memory per door (PSS)                 %.0f KiB  goal < %d KiB  ratio %.2f  "
          "(mean of %d doors waiting at once, %d-%d KiB)"
          % (mean, PSS_GOAL_KIB, mean / PSS_GOAL_KIB, doors, min(sizes), max(sizes)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=os.environ.get("QUORVEL_BIN", "build/quorvel"))
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--doors", type=int, default=20)
    args = parser.parse_args()
    quorvel = os.path.abspath(args.binary)
    menu_against_cat(quorvel, args.runs)
    waiting_door(quorvel, args.seconds)
    memory_per_door(quorvel, args.doors)


if __name__ == "__main__":
    main()
