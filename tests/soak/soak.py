#!/usr/bin/env python3
"""A soak of the built (or installed) programs as a busy Linux board runs them:

    python3 tests/soak/soak.py [MINUTES] [CALLERS] [--seed N] [--build DIR | --installed] [--keep]

CALLERS callers at once for MINUTES, each replaced as its call ends, each through its own
quorvel-node run on a board made from the samples, in one of the ways a board hands a line
over (call_plans.py), a share of them carried on through quorvel-gate to a sister board.
Every call is checked as it ends (call_checks.py); every minute, and at the start and the
end, a sample is taken (process_samples.py), and the samples are judged flat or not
(flatness.py). The seed is printed first: --seed repeats every caller's choices. Exit
status 0 when no call broke a rule and nothing grew, 1 otherwise, 2 for a wrong command
line."""

import argparse
import collections
import os
import random
import resource
import shutil
import signal
import sys
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path[:0] = [HERE, os.path.join(ROOT, "tests", "e2e", "support"), os.path.join(ROOT, "tests", "load")]
from call_checks import check_call, check_sister_board, reached_sister
from call_plans import draw_plan
from flatness import judge
from process_samples import take_sample
from soak_board import Programs, SoakBoards, programs_in
from soak_call import RUN_LIMIT, SoakCall
from soak_children import SoakChildren, become_subreaper
from soak_report import choice_kind, print_report, status_meanings
from sister_board import SisterBoard

SAMPLE_EVERY = 60.0
# Every step of a call is bounded; a call still running this long after the soak's time is
# reported as such rather than waited for.
DRAIN_LIMIT = 10 * RUN_LIMIT
# The sister board's pool: a sister call ends a little after its gateway, so a node of it
# may still be held when the next caller arrives there.
SISTER_NODES_PER_CALLER = 3


def installed_programs():
    """The installed programs: on the PATH, else in /usr/bin; None when one is missing."""
    found = [shutil.which(name, path=os.environ.get("PATH", "") + os.pathsep + "/usr/bin")
             for name in ("quorvel", "quorvel-node", "quorvel-gate")]
    return None if None in found else Programs(*found)


class Soak:
    """The soak's run: `callers` calls at once for `seconds`, drawn from `seed`, each checked
    as it ends and tallied; the samples; the violations, each with its call."""

    def __init__(self, boards, children, sister, callers, seconds, seed):
        self.boards = boards
        self.children = children
        self.sister = sister
        self.callers = callers
        self.seconds = seconds
        self.seed = seed
        self.live = self.started = self.ended = 0
        self.outcomes, self.choices, self.ways = (collections.Counter() for _ in range(3))
        self.violations = []  # (the call's plan, its CallResult, faults); None, None for the soak's
        self.logged_off_there = self.cut_there = 0
        self.samples = []
        self._strays = set()
        self._changed = threading.Condition()
        self._sampling_done = threading.Event()

    def run(self):
        self.began = time.monotonic()
        self._sample()
        sampler = threading.Thread(target=self._sample_every_minute, daemon=True)
        sampler.start()
        try:
            self._keep_callers_on()
        except KeyboardInterrupt:
            print("soak: interrupted; ending the calls that run", flush=True)
        with self._changed:
            if not self._changed.wait_for(lambda: self.live == 0, DRAIN_LIMIT):
                self.violations.append((None, None, ["%d calls had not ended %d s after the soak's time"
                                               % (self.live, DRAIN_LIMIT)]))
        self._sampling_done.set()
        sampler.join()
        if not self.sister.drain(RUN_LIMIT):
            self.violations.append((None, None, ["%d sister calls had not ended" % self.sister.live()]))
        faults = check_sister_board(self.sister.runs, self.logged_off_there, self.cut_there)
        if faults:
            self.violations.append((None, None, faults))
        self._sample()

    def _keep_callers_on(self):
        """Starts a call for each caller that is not on line, until the soak's time is up."""
        end = self.began + self.seconds
        with self._changed:
            while time.monotonic() < end:
                while self.live < self.callers:
                    self.live += 1
                    self.started += 1
                    threading.Thread(target=self._call, args=(self.started,), daemon=True).start()
                self._changed.wait(max(0.0, end - time.monotonic()))

    def _call(self, number):
        plan = draw_plan(self.seed, number)
        try:
            result = SoakCall(self.boards, self.children, plan).run()
            faults = check_call(result, self.boards)
        except Exception:  # a fault of the soak's own: reported with its call; the others go on
            result, faults = None, ["the soak failed: " + traceback.format_exc()]
        with self._changed:
            self.live -= 1
            self.ended += 1
            self.choices[choice_kind(plan)] += 1
            self.ways["%s, %s" % (plan.way, plan.drop_file or "no drop file")] += 1
            if result is not None:
                self.outcomes[result.status] += 1
                if reached_sister(result):
                    self.logged_off_there += plan.cut is None
                    self.cut_there += plan.cut is not None
            if faults:
                self.violations.append((plan, result, faults))
            self._changed.notify_all()

    def _sample(self):
        with self._changed:
            live, ended = self.live, self.ended
        self.samples.append(take_sample(time.monotonic() - self.began, live, ended, self.boards.programs.door,
                                        self.boards))
        strays = [stray for stray in self.children.strays() if stray[0] not in self._strays]
        if strays:
            self._strays.update(pid for pid, _ in strays)
            with self._changed:
                self.violations.append((None, None, ["processes outlived their runners (pid, program): %s"
                                                     % strays]))

    def _sample_every_minute(self):
        while not self._sampling_done.wait(SAMPLE_EVERY):
            self._sample()
            self._print_progress()

    def _print_progress(self):
        # A line a minute, so a long run says it is alive and how it goes before its report.
        with self._changed:
            print("soak: %.0f min: %d calls ended, %d live, %d violations so far"
                  % ((time.monotonic() - self.began) / 60, self.ended, self.live, len(self.violations)),
                  flush=True)


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("minutes", nargs="?", type=float, default=10.0)
    parser.add_argument("callers", nargs="?", type=int, default=20)
    parser.add_argument("--seed", type=int)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--installed", action="store_true", help="the programs on the PATH or in /usr/bin")
    parser.add_argument("--keep", action="store_true", help="keep the soak's directory")
    args = parser.parse_args()
    if args.minutes <= 0 or args.callers < 1:
        parser.error("MINUTES must be above 0 and CALLERS at least 1")
    return args


def main():
    args = parse_args()
    programs = installed_programs() if args.installed else programs_in(os.path.abspath(args.build))
    if programs is None or not all(os.access(path, os.X_OK) for path in programs):
        print("soak: the programs are not there: %s" % (programs or "quorvel, quorvel-node, quorvel-gate"),
              file=sys.stderr)
        return 2
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 32)
    print("soak: seed %d (--seed %d repeats it), %d callers for %g minutes, the programs in %s"
          % (seed, seed, args.callers, args.minutes, os.path.dirname(programs.node)), flush=True)
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    become_subreaper()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    boards = SoakBoards(programs, args.callers)
    print("soak: the boards and logs in %s" % boards.work, flush=True)
    children = SoakChildren()
    sister = SisterBoard(boards, children, SISTER_NODES_PER_CALLER * args.callers)
    boards.write_targets(sister.address)
    sister.start()
    soak = Soak(boards, children, sister, args.callers, args.minutes * 60, seed)
    try:
        soak.run()
    finally:
        sister.stop()
    growth = judge(soak.samples)
    print_report(soak, status_meanings(programs.node), growth)
    failed = bool(soak.violations or growth)
    if failed or args.keep:
        print("soak: the boards and logs kept in %s" % boards.work)
    else:
        shutil.rmtree(boards.work, ignore_errors=True)
    print("soak: %s (seed %d)" % ("FAILED" if failed else "passed", seed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
