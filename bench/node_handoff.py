#!/usr/bin/env python3
"""Measures the node runner: the time from the caller's key to the hand-off target's first
byte, and the runner's own overhead over the door alone.

Each run connects a socket pair as the caller (descriptor 3), reads up to the menu's last
line, then takes the time and sends the key. Latency: key 2 under the runner, until the first
byte of the target's greeting, with the line given as QUORVEL_COM1=fd:3 and with a DOOR32.SYS
that names descriptor 3 (--dropfile, the door's command line made from it). Overhead: key 5
(the door hangs up, the after-call target is a no-op), the whole run from start to end, under
the runner and with the door alone.

    bench/node_handoff.py [--door build/quorvel] [--runs 30]
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "support"))
from door_e2e import ARGS, LAST_MENU_LINE, door_environment
from door_launcher import new_board
from reading import read_until


def one_run(argv, cwd, key, until_first_byte, setting=True):
    ours, theirs = socket.socketpair()
    env = door_environment(QUORVEL_COM1="fd:3") if setting else door_environment()
    started = time.perf_counter()
    fd = theirs.fileno()
    process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, pass_fds=(3, fd), preexec_fn=lambda: os.dup2(fd, 3))
    theirs.close()
    read_until(ours, LAST_MENU_LINE, limit=None)
    keyed = time.perf_counter()
    ours.sendall(key)
    if until_first_byte:
        while True:
            chunk = ours.recv(1)
            if chunk and chunk != b"\x00":
                break
        first = time.perf_counter()
    process.wait()
    ended = time.perf_counter()
    ours.close()
    return (first - keyed) if until_first_byte else (ended - started)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--door", default=os.path.join(HERE, "..", "build", "quorvel"))
    parser.add_argument("--runs", type=int, default=30)
    args = parser.parse_args()
    door = os.path.abspath(args.door)
    runner = os.path.join(os.path.dirname(door), "quorvel-node")
    work = tempfile.mkdtemp(prefix="quorvel-nodebench-")
    board, handoff = new_board(root=work, name="board"), os.path.join(work, "handoff")
    os.makedirs(handoff)
    os.chmod(handoff, 0o755)  # the runner starts nothing from one its group or others may write
    for name, body in (("sister", "printf 'Welcome to the sister board\\r\\n'\n"), ("goodbye", "exit 0\n")):
        with open(os.path.join(handoff, name), "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(os.path.join(handoff, name), 0o755)
    node = [runner, "--door", door, "--handoff", handoff, board, "1", "--"] + ARGS
    drop_file = os.path.join(work, "DOOR32.SYS")
    with open(drop_file, "wb") as f:
        f.write(b"2\r\n3\r\n38400\r\nBench board\r\n1\r\nA Caller\r\nCaller\r\n100\r\n60\r\n1\r\n1\r\n")
    dropped = [runner, "--door", door, "--handoff", handoff, "--dropfile", drop_file, board]
    try:
        latency = [one_run(node, work, b"2", True) * 1e3 for _ in range(args.runs)]
        with_drop_file = [one_run(dropped, work, b"2", True, setting=False) * 1e3 for _ in range(args.runs)]
        with_runner = [one_run(node, work, b"5", False) * 1e3 for _ in range(args.runs)]
        alone = [one_run([door] + ARGS, board, b"5", False) * 1e3 for _ in range(args.runs)]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("key to the target's first byte: median %.2f ms, max %.2f ms (%d runs)"
          % (statistics.median(latency), max(latency), args.runs))
    print("key to the target's first byte with --dropfile DOOR32.SYS: median %.2f ms, max %.2f ms (%d runs)"
          % (statistics.median(with_drop_file), max(with_drop_file), args.runs))
    print("whole run, key 5: door alone median %.2f ms; under the runner median %.2f ms "
          "(the runner's share, with the no-op after-call target: %.2f ms)"
          % (statistics.median(alone), statistics.median(with_runner),
             statistics.median(with_runner) - statistics.median(alone)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
