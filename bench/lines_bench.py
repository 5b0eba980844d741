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
   against a plain program (cat) writing the same bytes to the same kind of socket, and
   the door on a local line (no socket) for the emulation's own share.
"""

import argparse
import os
import select
import shutil
import socket
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE_BOARD = os.path.join(HERE, "..", "examples", "board")
ARGS = ["2400", "1", "AAA", "BBB"]
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def new_board(menu=None):
    board = tempfile.mkdtemp(prefix="quorvel-bench-")
    shutil.copytree(SAMPLE_BOARD, board, dirs_exist_ok=True)
    if menu is not None:
        with open(os.path.join(board, "BBS.MNU"), "wb") as f:
            f.write(menu)
    return board


def env_with(binding):
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVEL_")}
    env["QUORVEL_COM1"] = binding
    return env


def tcp_pair():
    """(door's end, caller's end) of a loopback TCP connection."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        caller = socket.create_connection(listener.getsockname())
        door_end, _ = listener.accept()
    return door_end, caller


def start_on_fd(quorvel, board, door_end, raw=True, argv=None):
    """Starts the door (or `argv`) with `door_end` inherited as the board's descriptor."""
    binding = "fd:%d%s" % (door_end.fileno(), ",raw" if raw else "")
    return subprocess.Popen(argv or [quorvel] + ARGS, cwd=board, env=env_with(binding),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, pass_fds=(door_end.fileno(),))


def read_until(sock, marker, limit=30.0):
    got = bytearray()
    deadline = time.monotonic() + limit
    while not got.endswith(marker) and time.monotonic() < deadline:
        select.select([sock], [], [], deadline - time.monotonic())
        chunk = sock.recv(1 << 20)
        if not chunk:
            break
        got += chunk
    return bytes(got)


def wait_for_end(sock, limit=30.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        select.select([sock], [], [], deadline - time.monotonic())
        try:
            if not sock.recv(65536):
                return True
        except ConnectionResetError:
            return True
    return False


def summary(samples):
    ordered = sorted(samples)
    p95 = ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]
    return "median %7.3f ms  p95 %7.3f ms  min %7.3f ms  (n=%d)" % (
        statistics.median(ordered) * 1e3, p95 * 1e3, ordered[0] * 1e3, len(ordered))


LAST_LINE = b"5  Log off and hang up\r\n"


def first_byte_inherited(quorvel, runs):
    samples = []
    for _ in range(runs):
        board = new_board()
        door_end, caller = tcp_pair()
        begin = time.monotonic()
        door = start_on_fd(quorvel, board, door_end)
        door_end.close()
        caller.recv(1)
        samples.append(time.monotonic() - begin)
        read_until(caller, LAST_LINE)
        caller.sendall(b"5")
        door.wait()
        caller.close()
        shutil.rmtree(board)
    return samples


def first_byte_listen(quorvel, runs):
    samples = []
    for _ in range(runs):
        board = new_board()
        begin = time.monotonic()
        door = subprocess.Popen([quorvel] + ARGS, cwd=board, env=env_with("listen:127.0.0.1:0,raw"),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        line = door.stderr.readline().decode()
        port = int(line.rsplit(":", 1)[1])
        caller = socket.create_connection(("127.0.0.1", port))
        caller.recv(1)
        samples.append(time.monotonic() - begin)
        read_until(caller, LAST_LINE)
        caller.sendall(b"5")
        door.wait()
        door.stderr.close()
        caller.close()
        shutil.rmtree(board)
    return samples


def key_to_hang_up(quorvel, runs):
    samples = []
    for _ in range(runs):
        board = new_board()
        door_end, caller = tcp_pair()
        door = start_on_fd(quorvel, board, door_end)
        door_end.close()
        read_until(caller, LAST_LINE)
        time.sleep(0.02)  # the door is asleep in its choice wait
        begin = time.monotonic()
        caller.sendall(b"5")
        wait_for_end(caller)
        samples.append(time.monotonic() - begin)
        door.wait()
        caller.close()
        shutil.rmtree(board)
    return samples


def cpu_while_waiting(quorvel, seconds):
    board = new_board()
    door_end, caller = tcp_pair()
    door = start_on_fd(quorvel, board, door_end)
    door_end.close()
    read_until(caller, LAST_LINE)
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
    caller.sendall(b"5")
    door.wait()
    caller.close()
    shutil.rmtree(board)
    cpu = (ticks1 - ticks0) / CLOCK_TICKS
    return cpu, elapsed, switches1 - switches0


def big_menu(lines):
    return b"".join(b"%04d  A menu line of a typical length for a board's list\r\n" % i
                    for i in range(lines))


def menu_delivery(quorvel, runs, lines):
    menu = big_menu(lines)
    expected_tail = b"%04d  A menu line of a typical length for a board's list\r\n" % (lines - 1)
    door_samples, plain_samples, local_samples = [], [], []
    for _ in range(runs):
        board = new_board(menu)
        door_end, caller = tcp_pair()
        begin = time.monotonic()
        door = start_on_fd(quorvel, board, door_end)
        door_end.close()
        got = read_until(caller, expected_tail, limit=60)
        door_samples.append(time.monotonic() - begin)
        assert got.endswith(expected_tail), "the menu did not arrive whole"
        caller.sendall(b"1")
        door.wait()
        caller.close()

        # The same bytes by a plain program on the same kind of socket.
        payload = os.path.join(board, "payload")
        with open(payload, "wb") as f:
            f.write(got)
        door_end, caller = tcp_pair()
        begin = time.monotonic()
        plain = start_on_fd(quorvel, board, door_end,
                            argv=["sh", "-c", "exec cat '%s' >&%d" % (payload, door_end.fileno())])
        door_end.close()
        read_until(caller, expected_tail, limit=60)
        plain_samples.append(time.monotonic() - begin)
        plain.wait()
        caller.close()

        # The door on a local line: everything but the socket.
        begin = time.monotonic()
        subprocess.run([quorvel] + ARGS, cwd=board, env=env_with("local"), input=b"1",
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        local_samples.append(time.monotonic() - begin)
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
