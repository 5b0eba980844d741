#!/usr/bin/env python3
"""User-space instructions the door spends per byte it delivers, counted by callgrind, for a
5000-line BBS.MNU on a `local` line and on `fd:N,raw` (one end of a socket pair; a thread
drains the other). Prints one ratio line per line kind against its goal: 1000 on `local`,
1100 on `fd:N,raw` (whose stream line batches and checks what it sends).

  bench/instructions_per_byte.py [BUILD/quorvel] [--lines 5000]

A measurement, not a test. Needs valgrind. The door runs in a scratch copy of
examples/board with the key 1 waiting on standard input, so it sends the welcome and the
whole menu and then hands off to the first entry.
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

from big_menu import big_menu

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE_BOARD = os.path.join(HERE, "..", "examples", "board")
GOALS = {"local": 1000.0, "fd:N,raw": 1100.0}


def callgrind(quorvel, board, binding, pass_fds=()):
    """Total instructions of one run under callgrind."""
    out = os.path.join(board, "callgrind.out")
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVEL_")}
    env["QUORVEL_COM1"] = binding
    with open(os.path.join(board, "key"), "wb") as key:
        key.write(b"1")
    with open(os.path.join(board, "key"), "rb") as key:
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                        quorvel, "2400", "1", "AAA", "BBB"],
                       cwd=board, env=env, stdin=key, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, pass_fds=pass_fds, check=True)
    with open(out) as f:
        totals = re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M)
    os.remove(out)
    return int(totals.group(1))


def on_socket(quorvel, board):
    """(instructions, bytes the caller received) with the caller on a raw socket pair."""
    door_end, caller = socket.socketpair()
    received = bytearray()

    def drain():
        while chunk := caller.recv(1 << 16):
            received.extend(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    try:
        count = callgrind(quorvel, board, "fd:%d,raw" % door_end.fileno(), (door_end.fileno(),))
    finally:
        door_end.close()
        reader.join()
        caller.close()
    return count, bytes(received)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=os.environ.get("QUORVEL_BIN", "build/quorvel"))
    parser.add_argument("--lines", type=int, default=5000)
    args = parser.parse_args()
    quorvel = os.path.abspath(args.binary)
    menu = big_menu(args.lines)

    board = tempfile.mkdtemp(prefix="quorvel-ipb-")
    try:
        shutil.copytree(SAMPLE_BOARD, board, dirs_exist_ok=True)
        with open(os.path.join(board, "BBS.MNU"), "wb") as f:
            f.write(menu)
        socket_count, received = on_socket(quorvel, board)
        # The comma splits each line into two items, each sent as a line of its own.
        if not received.endswith(menu.replace(b", ", b"\r\n")):
            sys.exit("the socket caller did not receive the whole menu")
        # The local line sends the same bytes to nowhere.
        local_count = callgrind(quorvel, board, "local")
    finally:
        shutil.rmtree(board, ignore_errors=True)

    delivered = len(received)
    for name, count in (("local", local_count), ("fd:N,raw", socket_count)):
        per_byte = count / delivered
        goal = GOALS[name]
        print("instructions per byte, %-8s %7.1f  goal <= %.0f  ratio %.2f  (%d M for %d bytes)"
              % (name, per_byte, goal, per_byte / goal, round(count / 1e6), delivered))


if __name__ == "__main__":
    main()
