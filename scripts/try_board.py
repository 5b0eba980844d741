#!/usr/bin/env python3
"""The two boards of scripts/try-board, from a build directory and the examples folder:

    python3 scripts/try_board.py BUILD EXAMPLES [--board-port 2323] [--sister-port 2324]

The sample board's accept loop: each caller is put in character mode (the board offers to
echo and to suppress go-ahead, as a board's telnet server does) and given to quorvel-node
as a descriptor (QUORVEL_COM1=fd:N: the door leaves the telnet session to the board), the
way the soak's sister board and tests/e2e/support/node_board.py answer a caller. The
sister board is a door on a listen: binding, started again when its call ends. SIGINT or
SIGTERM ends the loop: each runner is sent SIGTERM (a hang-up: the door ends through its
carrier-loss path) and the sister door too; what is left after a few seconds is killed,
process group by process group, so nothing stays behind."""

import argparse
import os
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "support"))
from node_board import answer_caller

END_GRACE = 7.0  # the runner kills its door 5 s after a signal; a little more for it
SISTER_MENU = (b"1  The sister board's message areas\r\n"
               b"2  Back across town\r\n"
               b"3  Log off and hang up\r\n")


def say(text):
    print("try-board: " + text, flush=True)


class Boards:
    def __init__(self, build, examples, board_port, sister_port):
        self.build = os.path.abspath(build)
        self.work = tempfile.mkdtemp(prefix="quorvel-try-board-")
        self.board = os.path.join(self.work, "board")
        self.sister = os.path.join(self.work, "sister")
        self.handoff = os.path.join(self.work, "handoff")
        shutil.copytree(os.path.join(examples, "board"), self.board)
        shutil.copytree(os.path.join(examples, "board"), self.sister)
        with open(os.path.join(self.sister, "BBS.MNU"), "wb") as menu:
            menu.write(SISTER_MENU)
        shutil.copytree(os.path.join(examples, "handoff"), self.handoff)
        # The modes the package installs, whatever the checkout's: the runner starts nothing
        # from a hand-off directory or target its group or others may write.
        for path in [self.handoff] + [os.path.join(self.handoff, name) for name in os.listdir(self.handoff)]:
            os.chmod(path, 0o755)
        self.sister_address = "127.0.0.1:%d" % sister_port
        sister_entry = os.path.join(self.handoff, "sister")
        with open(sister_entry) as f:
            script = f.read()
        with open(sister_entry, "w") as f:
            f.write("".join("sister=%s\n" % self.sister_address if line.startswith("sister=") else line
                            for line in script.splitlines(True)))
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVEL_")}
        # The sister entry finds quorvel-gate on the path, as it would once installed.
        self.env["PATH"] = self.build + os.pathsep + self.env.get("PATH", "")
        self.listener = socket.create_server(("127.0.0.1", board_port), reuse_port=False)
        self.runners = {}  # pid -> Popen
        self.sister_door = None
        self.calls = 0

    def start_sister(self):
        correo = os.path.join(self.sister, "CORREO.BAT")
        if os.path.exists(correo):
            os.remove(correo)
        env = dict(self.env, QUORVEL_COM1="listen:" + self.sister_address)
        with open(os.path.join(self.work, "sister.log"), "ab") as log:
            self.sister_door = subprocess.Popen(
                [os.path.join(self.build, "quorvel"), "38400", "1", "SISTER", "BOARD"], cwd=self.sister,
                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log,
                start_new_session=True)

    def answer(self):
        connection, peer = self.listener.accept()
        log = os.path.join(self.work, "node.log")
        argv = [os.path.join(self.build, "quorvel-node"), "--handoff", self.handoff, "--log", log, self.board,
                "1-4", "--", "38400", "1", "AAA", "BBB"]
        with open(log, "ab") as errors:
            runner = answer_caller(connection, argv, self.env, stderr=errors)
        if runner is None:
            return  # the caller has gone already
        self.calls += 1
        self.runners[runner.pid] = runner
        say("call %d from %s:%d on runner %d" % (self.calls, peer[0], peer[1], runner.pid))

    def reap(self):
        for pid, runner in list(self.runners.items()):
            if runner.poll() is not None:
                say("runner %d ended with status %d (quorvel-node(1))" % (pid, runner.returncode))
                del self.runners[pid]
        if self.sister_door is not None and self.sister_door.poll() is not None:
            correo = os.path.join(self.sister, "CORREO.BAT")
            if os.path.exists(correo):
                with open(correo, "rb") as f:
                    say("the sister board's call ended: CORREO.BAT %r" % f.read())
            self.start_sister()

    def serve(self):
        stop = []
        for number in (signal.SIGINT, signal.SIGTERM):
            signal.signal(number, lambda *_: stop.append(True))
        self.start_sister()
        say("the sample board listens on 127.0.0.1:%d, the sister board on %s"
            % (self.listener.getsockname()[1], self.sister_address))
        say("call it with: telnet 127.0.0.1 %d   (Ctrl-C here ends both)" % self.listener.getsockname()[1])
        say("boards, hand-off directory and logs in " + self.work)
        selector = selectors.DefaultSelector()
        selector.register(self.listener, selectors.EVENT_READ)
        while not stop:
            try:
                if selector.select(timeout=0.5):
                    self.answer()
            except InterruptedError:
                pass
            self.reap()
        selector.close()
        self.listener.close()
        self.end_everything()

    def end_everything(self):
        say("ending every call and the sister board")
        processes = list(self.runners.values()) + ([self.sister_door] if self.sister_door else [])
        for process in processes:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        deadline = time.monotonic() + END_GRACE
        for process in processes:
            try:
                process.wait(max(0.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
        for process in processes:
            # Whatever is left of the call, in the process group it was started in.
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            process.wait()
        say("done; the logs are in " + self.work)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("examples")
    parser.add_argument("--board-port", type=int, default=2323)
    parser.add_argument("--sister-port", type=int, default=2324)
    args = parser.parse_args()
    Boards(args.build, args.examples, args.board_port, args.sister_port).serve()


if __name__ == "__main__":
    sys.exit(main())
