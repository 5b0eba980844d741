#!/usr/bin/env python3
"""Whole-process measurements of the door on a socket line, over loopback TCP, with the
real binary (a measurement, not a test: nothing here passes or fails).

  bench/lines_bench.py BUILD/quorvel [--runs N]

1. start to first byte: from just before the door is started (fork/exec) to the first
   welcome byte read by the caller, for an inherited socket (fd:N) and for listen: (the
   caller connecting as soon as the door says it waits).
2. key to hang-up: the menu has arrived; from writing the key 5 (hang-up exit) to the
   caller reading the end of the connection.
3. CPU while waiting: a caller connected and silent for 10 s while the menu waits;
   utime+stime of the door from /proc/PID/stat, and its voluntary context switches.
4. a 5000-line BBS.MNU to a raw socket caller: from start to the last menu byte read,
   against a plain program (cat, started with the socket as its standard output, no shell)
   writing the same bytes to the same kind of socket, and
   the door on a local line (no socket) for the emulation's own share.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "support"))
sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
from door_e2e import LAST_MENU_LINE as LAST_LINE
from door_launcher import Door, loopback_connection, new_board
from reading import read_until

from big_menu import big_menu, last_line_sent

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# The launcher's console for these runs: nothing to read on the local side.
QUIET = "discard"


def door_on_socket(quorvel, **options):
    """The door on a raw inherited socket (fd:N), its caller connected; the launcher's
    started_at is the moment just before the start."""
    return Door(quorvel, binding="fd,raw", console=QUIET, **options)


def summary(samples):
    ordered = sorted(samples)
    p95 = ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]
    return "median %7.3f ms  p95 %7.3f ms  min %7.3f ms  (n=%d)" % (
        statistics.median(ordered) * 1e3, p95 * 1e3, ordered[0] * 1e3, len(ordered))


def first_byte_inherited(quorvel, runs):
    samples = []
    for _ in range(runs):
        with door_on_socket(quorvel) as door:
            door.caller.recv(1)
            samples.append(time.monotonic() - door.started_at)
            door.read_until(LAST_LINE)
            door.send(b"5")
            door.wait()
    return samples


def first_byte_listen(quorvel, runs):
    samples = []
    for _ in range(runs):
        with Door(quorvel, binding="listen:127.0.0.1:0,raw", console=QUIET) as door:
            door.call().recv(1)
            samples.append(time.monotonic() - door.started_at)
            door.read_until(LAST_LINE)
            door.send(b"5")
            door.wait()
    return samples


def key_to_hang_up(quorvel, runs):
    samples = []
    for _ in range(runs):
        with door_on_socket(quorvel) as door:
            door.read_until(LAST_LINE)
            time.sleep(0.02)  # the door is asleep in its choice wait
            begin = time.monotonic()
            door.send(b"5")
            door.read_to_end(30)
            samples.append(time.monotonic() - begin)
            door.wait()
    return samples


def cpu_while_waiting(quorvel, seconds):
    with door_on_socket(quorvel) as door:
        door.read_until(LAST_LINE)
        time.sleep(0.2)

        def cpu_and_switches():
            with open("/proc/%d/stat" % door.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks = int(fields[11]) + int(fields[12])  # utime, stime
            with open("/proc/%d/status" % door.pid) as f:
                switches = next(int(l.split()[1]) for l in f if l.startswith("voluntary_ctxt_switches"))
            return ticks, switches

        ticks0, switches0 = cpu_and_switches()
        begin = time.monotonic()
        time.sleep(seconds)
        ticks1, switches1 = cpu_and_switches()
        elapsed = time.monotonic() - begin
        door.send(b"5")
        door.wait()
    cpu = (ticks1 - ticks0) / CLOCK_TICKS
    return cpu, elapsed, switches1 - switches0


def cat_to_socket(payload, marker):
    """`cat` started straight on the board's end of a loopback TCP connection as its standard
    output (no shell in between), timed like a door run: from just before the start to
    `marker` read by the caller. Gives the seconds."""
    boards_end, caller = loopback_connection()
    with caller:
        started = time.monotonic()
        try:
            cat = subprocess.Popen(["cat", payload], stdin=subprocess.DEVNULL,
                                   stdout=boards_end.fileno())
        finally:
            boards_end.close()  # cat holds the only copy now
        got = read_until(caller, marker, limit=60)
        took = time.monotonic() - started
        cat.wait()
    assert got.data.endswith(marker), "cat did not deliver the menu whole"
    return took


def menu_delivery(quorvel, runs, lines):
    menu = big_menu(lines)
    expected_tail = last_line_sent(lines)
    door_samples, plain_samples, local_samples = [], [], []
    for _ in range(runs):
        board = new_board(files={"BBS.MNU": menu})
        with door_on_socket(quorvel, directory=board) as door:
            got = door.read_until(expected_tail, limit=60)
            door_samples.append(time.monotonic() - door.started_at)
            assert got.endswith(expected_tail), "the menu did not arrive whole"
            door.send(b"1")
            door.wait()

        # The same bytes by a plain program on the same kind of socket.
        payload = os.path.join(board, "payload")
        with open(payload, "wb") as f:
            f.write(got)
        plain_samples.append(cat_to_socket(payload, expected_tail))

        # The door on a local line: everything but the socket.
        with Door(quorvel, binding="local", console=QUIET, keys=b"1", directory=board) as local:
            local.wait()
            local_samples.append(local.ended_at - local.started_at)
        shutil.rmtree(board)
    return door_samples, plain_samples, local_samples, len(got)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quorvel")
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("--wait-seconds", type=float, default=10.0)
    parser.add_argument("--menu-lines", type=int, default=5000)
    options = parser.parse_args()
    quorvel = os.path.abspath(options.quorvel)
    print("machine: %d cores, %s" % (os.cpu_count(), time.strftime("%Y-%m-%d")))
    print("start -> first welcome byte, fd:N,raw         ", summary(first_byte_inherited(quorvel, options.runs)))
    print("start -> first welcome byte, listen:,raw      ", summary(first_byte_listen(quorvel, options.runs)))
    print("key 5 -> connection closed (hang-up exit)     ", summary(key_to_hang_up(quorvel, options.runs)))
    cpu, elapsed, switches = cpu_while_waiting(quorvel, options.wait_seconds)
    print("CPU waiting for a key with a caller connected  %.3f s in %.1f s = %.3f%% of a core, "
          "%d voluntary context switches" % (cpu, elapsed, 100 * cpu / elapsed, switches))
    runs = max(3, options.runs // 10)
    door, plain, local, size = menu_delivery(quorvel, runs, options.menu_lines)
    print("%d-line BBS.MNU (%d bytes) to a raw socket:" % (options.menu_lines, size))
    print("  door, fd:N,raw                              ", summary(door))
    print("  plain program (cat) writing the same bytes  ", summary(plain))
    print("  door on a local line (no socket)            ", summary(local))
    print("  door / plain = %.1fx; door - local line = %.1f ms" % (
        statistics.median(door) / statistics.median(plain),
        (statistics.median(door) - statistics.median(local)) * 1e3))


if __name__ == "__main__":
    main()
