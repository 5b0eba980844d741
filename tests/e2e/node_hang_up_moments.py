#!/usr/bin/env python3
"""The board's hang-up signal at any moment of a node's start, with the real runner and the
real door on a socket handed over as descriptor 3: at a random moment between 3 and 20 ms
after the runner's program was started (its main() can have run by then), the moment the
runner's first child (the supervisor of the door's run) appears, and the moment the door's
process appears below it, forked or already running the door. Every run must end the documented
way: the after-call command in CORREO.BAT and its target carried out, nothing of the run
left. Half the runs start as under nohup, with SIGHUP ignored.

QUORVEL_TEST_SEED=N repeats the moments of an earlier run (the seed is in the failure)."""

import concurrent.futures
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from door_e2e import AFTER_CALL, ARGS, SANITIZED, WAIT, door_environment, read_file, read_hand_off  # noqa: E402
from door_launcher import loopback_connection, new_board  # noqa: E402
from node_board import make_handoff, runner_path  # noqa: E402
from reading import read_until  # noqa: E402
from run_processes import end_processes, first_descendant, node_is_held, processes_in, runs_program  # noqa: E402

DOOR = None
# Built with the sanitizers, the runner takes milliseconds more to reach main() (the
# sanitizer's start-up), so that many moments at random land before it can take the signal,
# where the kernel's default action ends it. There only the moments of its children are
# tried; the normal build tries both.
RUNS_AT_RANDOM = 0 if SANITIZED else 50
RUNS_AT_THE_DOOR = 21
AT_ONCE = 10  # runs at a time: most last the door's two seconds to notice the lost carrier
FIRST_MOMENT, LAST_MOMENT = 0.003, 0.020
CARRIER_LOST = 11  # the runner's status for a caller who hung up (quorvel-node(1))


class HangUpMoments(unittest.TestCase):
    def setUp(self):
        self.board = new_board()
        self.handoff = make_handoff()

    def tearDown(self):
        end_processes(processes_in(self.board))
        shutil.rmtree(self.board, ignore_errors=True)
        shutil.rmtree(self.handoff, ignore_errors=True)

    def run_once(self, node, moment, number, nohup):
        """One call on `node` with `number` sent at `moment` (seconds after the start, or
        "forked" or "door"); what went wrong, or None."""
        log = os.path.join(self.board, "node-%s.log" % node)
        boards_end, caller = loopback_connection()
        with boards_end, caller:
            # nohup(1) starts the runner with SIGHUP ignored (a preexec_fn is unsafe in threads).
            argv = (["nohup"] if nohup else []) + [
                runner_path(DOOR), "--door", DOOR, "--handoff", self.handoff, "--log", log, self.board, node,
                "--"] + ARGS
            env = door_environment(QUORVEL_COM1="fd:%d" % boards_end.fileno())
            runner = subprocess.Popen(argv, env=env, pass_fds=(boards_end.fileno(),), stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            boards_end.close()
            if nohup:
                # The moments count from the runner's start, as they do without nohup (Popen
                # returns once its program runs): a signal to nohup itself, before it has
                # started the runner, ends it as it would any program. Under a heavy load
                # nohup can take longer than the first moment.
                if not runs_program(runner.pid, os.path.realpath(runner_path(DOOR)), WAIT):
                    return "nohup never started the runner"
            if moment == "forked":
                first_descendant(runner.pid, WAIT)
            elif moment == "door forked":
                first_descendant(runner.pid, WAIT, generation=2)
            elif moment == "door":
                first_descendant(runner.pid, WAIT, generation=2, program=os.path.realpath(DOOR))
            else:
                time.sleep(moment)
            runner.send_signal(number)
            try:
                status = runner.wait(WAIT)
            except subprocess.TimeoutExpired:
                runner.kill()
                status = runner.wait()
            ended = read_until(caller, None, 5).ended
        directory = os.path.join(self.board, "nodes", node)
        hand_off = read_hand_off(directory)
        logged = read_file(log) or b""
        last = logged.splitlines()[-1] if logged else b""
        faults = []
        if status != CARRIER_LOST:
            faults.append("status %d" % status)
        if hand_off != AFTER_CALL:
            faults.append("CORREO.BAT %r" % hand_off)
        if b"/goodbye\", which ended with status 0" not in last:
            faults.append("the after-call target was not carried out")
        if not ended:
            faults.append("the caller's line stays open")
        if not os.path.isdir(directory):
            faults.append("no node directory")
        elif processes_in(directory) or node_is_held(directory):
            faults.append("something of the run is left")
        if not faults:
            return None
        return "%s at %s, %s: %s; log %r" % (
            signal.Signals(number).name, moment if isinstance(moment, str) else "%.1f ms" % (moment * 1000),
            "SIGHUP ignored" if nohup else "nothing ignored", ", ".join(faults), logged)

    def test_a_hang_up_at_any_moment_of_the_start(self):
        seed = int(os.environ.get("QUORVEL_TEST_SEED", time.time_ns()))
        chosen = random.Random(seed)
        moments = [chosen.uniform(FIRST_MOMENT, LAST_MOMENT) for _ in range(RUNS_AT_RANDOM)]
        moments += ["forked", "door forked", "door"] * (RUNS_AT_THE_DOOR // 3)
        runs = [(str(index), moment, chosen.choice((signal.SIGHUP, signal.SIGTERM)), index % 2 == 1)
                for index, moment in enumerate(moments)]
        with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
            faults = [fault for fault in pool.map(lambda run: self.run_once(*run), runs) if fault]
        self.assertEqual(faults, [], "seed %d, %d of %d runs:\n%s"
                         % (seed, len(faults), len(runs), "\n".join(faults)))


if __name__ == "__main__":
    DOOR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
