#!/usr/bin/env python3
"""Start of the process to the first welcome byte at a raw socket caller (fd:N,raw), the
door against a trivial C program that takes the same socket from QUORVEL_COM1 and writes
the same first bytes, in one interleaved run (a measurement, not a test).

  bench/startup_bench.py [BUILD/quorvel] [--runs 30] [--before OTHER/quorvel]

Prints the two medians and one ratio line against the goal of 1.5. The C program is
compiled here with `cc -O2` from the bytes the door's first send gave the caller. With
--before, a second build of the door (say, one from before a change) runs interleaved with
the other two and gets a line of its own, so the two builds meet the same machine load.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "support"))
sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
from door_e2e import LAST_MENU_LINE
from door_launcher import Door

GOAL = 1.5

TRIVIAL = r"""
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
static const unsigned char first[] = {%s};
int main(void) {
  const char* binding = getenv("QUORVEL_COM1");
  if (binding == NULL || strncmp(binding, "fd:", 3) != 0) return 2;
  int fd = atoi(binding + 3);
  return write(fd, first, sizeof first) == (ssize_t)sizeof first ? 0 : 1;
}
"""


def first_chunk(door):
    """The first bytes the caller reads, and the time from the start to them."""
    chunk = door.caller.recv(1 << 16)
    took = time.monotonic() - door.started_at
    door.received += chunk  # the launcher's reads go on after it
    return chunk, took


def door_run(quorvel):
    with Door(quorvel, binding="fd,raw", console="discard") as door:
        chunk, took = first_chunk(door)
        door.read_until(LAST_MENU_LINE)
        door.send(b"5")
        door.wait()
    return chunk, took


def trivial_run(quorvel, program):
    with Door(quorvel, binding="fd,raw", console="discard", wrap=lambda argv: [program]) as plain:
        chunk, took = first_chunk(plain)
        plain.wait()
    return chunk, took


def build_trivial(first_bytes, directory):
    source = os.path.join(directory, "first_bytes.c")
    program = os.path.join(directory, "first_bytes")
    with open(source, "w") as f:
        f.write(TRIVIAL % ", ".join(str(b) for b in first_bytes))
    subprocess.run(["cc", "-O2", "-o", program, source], check=True)
    return program


def measure(quorvel, runs, before=None):
    """(door median, trivial median, first bytes, before's median or None), in seconds,
    interleaved."""
    first, _ = door_run(quorvel)
    if before is not None:
        assert door_run(before)[0] == first, "the build before wrote other first bytes"
    with tempfile.TemporaryDirectory(prefix="quorvel-start-") as scratch:
        program = build_trivial(first, scratch)
        door_samples, trivial_samples, before_samples = [], [], []
        for _ in range(runs):
            door_samples.append(door_run(quorvel)[1])
            chunk, took = trivial_run(quorvel, program)
            assert chunk == first, "the trivial program wrote other bytes"
            trivial_samples.append(took)
            if before is not None:
                before_samples.append(door_run(before)[1])
    before_median = statistics.median(before_samples) if before_samples else None
    return statistics.median(door_samples), statistics.median(trivial_samples), len(first), before_median


LINE = ("start -> first welcome byte, fd:N,raw  %.3f ms  vs trivial C %.3f ms  goal <= %.1fx  "
        "ratio %.2f  (%d first bytes, medians of %d)%s")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=os.environ.get("QUORVEL_BIN", "build/quorvel"))
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--before", help="another build of the door, measured interleaved")
    args = parser.parse_args()
    before_binary = os.path.abspath(args.before) if args.before else None
    door, trivial, size, before = measure(os.path.abspath(args.binary), args.runs, before_binary)
    if before is not None:
        print(LINE % (before * 1e3, trivial * 1e3, GOAL, before / trivial / GOAL, size, args.runs,
                      "  before"))
    print(LINE % (door * 1e3, trivial * 1e3, GOAL, door / trivial / GOAL, size, args.runs,
                  "" if before is None else "  after"))


if __name__ == "__main__":
    main()
