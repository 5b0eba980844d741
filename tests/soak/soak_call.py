"""One call of the soak, from the board's side and the caller's: the line made for the way
the plan names (a socket pair on the runner's standard input and output, a loopback
connection passed as a descriptor, or a listener the door connects back to), the drop file
written, quorvel-node started as the board would, the caller's plan carried out, and what
the call left gathered for the checks: the runner's status, what the caller received, the
targets' records, the processes still running 3 s after a cut and those left at the end."""

import collections
import os
import select
import signal
import socket
import subprocess
import time

from call_plans import HANG_UP, TARGETS
from caller_line import CallerFailed, CallerLine
from door_e2e import CARRIER_NOTICE_LIMIT, INVALID, LAST_MENU_LINE, door_environment
from door_launcher import loopback_connection
from drop_files import door32, door_sys, dorinfo, write_drop_file
from load_callers import CALLER_WAIT
from run_processes import (descendants, end_processes, ended_within, executable, open_ends, session_members,
                           wait_for_ends)
from soak_board import BANNER, SISTER_LAST_LINE

# A hang-up (the caller's or the board's signal) ends the runner, the door and the target
# within this: the door notices a lost carrier within two seconds (quorvel(1)).
CUT_LIMIT = CARRIER_NOTICE_LIMIT
# How long the runner may take to end once the caller has done all it does.
RUN_LIMIT = CALLER_WAIT
WELCOME_START = b"Welcome to Quorvel"
SIGHUP_BIT = 1 << (signal.SIGHUP - 1)

CallResult = collections.namedtuple(
    "CallResult", "plan status runner node timings transcript records errors late leftovers problems")
CallResult.__doc__ = """What a call left: its plan, the runner's exit status (or -signal)
and pid, the node its drop file named (None for a pool's), when each step came (seconds
from the start), the caller's transcript, the targets' records, the runner's standard
error, the processes running CUT_LIMIT after a cut and those of its session or group left
once the runner ended (each (pid, program)), and what the caller met instead of what it
waited for."""


def hang_up_held(pid):
    """Whether the runner holds SIGHUP blocked already (it blocks it before its first
    constructor; before that, in the dynamic loader, a signal would kill it outright)."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("SigBlk:"):
                    return int(line.split()[1], 16) & SIGHUP_BIT != 0
    except OSError:
        pass
    return True  # gone: there is nothing to wait for


def wait_until_hang_up_held(pid, limit=1.0):
    """Waits, in short bounded sleeps, until the runner can take the board's SIGHUP."""
    deadline = time.monotonic() + limit
    while not hang_up_held(pid) and time.monotonic() < deadline:
        time.sleep(0.002)


class SoakCall:
    """One call of `plan` on the soak's `boards`, its runner started through `children`."""

    def __init__(self, boards, children, plan):
        self.boards = boards
        self.children = children
        self.plan = plan
        self.node = None
        self.timings = {}
        self.late = []
        self.problems = []
        self.line = None
        self._listener = None
        self._boards_end = None
        self._started = None

    # -- the board's side ---------------------------------------------------------------

    def _line_and_binding(self):
        """The caller's line made for the plan's way; the binding the board gives the door
        (None: stdio, the runner's standard input and output) and what Popen takes."""
        plan = self.plan
        raw = ",raw" if plan.raw else ""
        if plan.way == "stdio":
            ours, theirs = socket.socketpair()
            self.line, self._boards_end = CallerLine(ours), theirs
            return None, dict(stdin=theirs, stdout=theirs)
        if plan.way == "fd":
            self._boards_end, caller = loopback_connection(CALLER_WAIT)
            self.line = CallerLine(caller)
            fd = self._boards_end.fileno()
            return "fd:%d%s" % (fd, raw), dict(pass_fds=(fd,), stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL)
        self._listener = socket.create_server(("127.0.0.1", 0))
        return ("connect:127.0.0.1:%d%s" % (self._listener.getsockname()[1], raw),
                dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL))

    def _drop_file(self, directory, binding):
        """Writes the plan's drop file; gives the runner's words for it and the binding left
        to the board (a drop file that says where the caller is takes its place)."""
        plan = self.plan
        local = plan.way == "stdio"
        if plan.drop_file == "DOOR32.SYS":
            self.node = self.boards.take_named_node()
            if local:  # comm type 0, a local call: its rate 0 becomes --rate's
                lines, words = door32(0, 0, rate="0", node=self.node, alias=plan.handle), ["--rate", plan.rate]
            else:  # comm type 2 with the socket handed over, or -1 for none: the board binds the line
                handle = self._boards_end.fileno() if plan.way == "fd" else -1
                lines, words = door32(2, handle, rate=plan.rate, node=self.node, alias=plan.handle), []
                binding = None if handle >= 0 else binding
        elif plan.drop_file == "DOOR.SYS":
            self.node = self.boards.take_named_node()
            lines = door_sys("COM0:" if local else "COM1:", self.node, rate=plan.rate, alias=plan.handle)
            words = []
        else:
            lines = dorinfo("COM0" if local else "COM1", "%s BAUD,N,8,1" % plan.rate, first=plan.handle)
            words = []
        path = write_drop_file(os.path.join(directory, plan.drop_file), lines)
        return ["--dropfile", path] + words, binding

    def _command(self, directory):
        """The runner's command line and environment, and what Popen takes for the line."""
        plan, boards = self.plan, self.boards
        binding, streams = self._line_and_binding()
        argv = [boards.programs.node, "--door", boards.programs.door, "--handoff", boards.handoff]
        if plan.drop_file is not None:
            words, binding = self._drop_file(directory, binding)
            argv += words
        env = door_environment(SOAK_CALL=str(plan.number), SOAK_RECORDS=boards.records,
                               SOAK_TARGET_SECONDS="%.2f" % plan.target_seconds, QUORVEL_LOG=boards.run_log)
        if binding is not None and plan.by_option:
            argv += ["--line", binding]
        elif binding is not None:
            env["QUORVEL_COM1"] = binding
        argv.append(boards.board)
        if plan.drop_file is None:
            argv += [boards.pool, "--", plan.rate, "1", plan.handle, plan.extra]
        elif self.node is None:
            argv.append(boards.pool)
        return argv, env, streams

    def _note(self, step):
        self.timings[step] = round(time.monotonic() - self._started, 3)

    # -- the call -----------------------------------------------------------------------

    def run(self):
        """Carries the call out; gives its CallResult."""
        directory = self.boards.call_directory(self.plan.number)
        argv, env, streams = self._command(directory)
        errors_path = os.path.join(directory, "stderr")
        with open(errors_path, "wb") as errors:
            self._started = time.monotonic()
            self.process = self.children.start(argv, env=env, stderr=errors, start_new_session=True, **streams)
        self.pidfd = os.pidfd_open(self.process.pid)
        if self._boards_end is not None:
            self._boards_end.close()  # the runner holds the board's end now
        try:
            self._act()
        except (CallerFailed, OSError) as failure:
            self.problems.append("the caller: %s" % failure)
        try:
            return self._finish(errors_path)
        finally:
            self._close()

    def _act(self):
        """The caller's plan, step by step, each wait bounded; a cut ends it."""
        if self._listener is not None:
            self._accept()
        plan, line = self.plan, self.line
        if plan.moment == "start":
            line.pause(plan.cut_delay)
            return self._cut()
        line.wait_for(WELCOME_START, CALLER_WAIT)
        self._note("welcome")
        if plan.moment == "menu":
            return self._cut()
        line.wait_for(LAST_MENU_LINE, CALLER_WAIT)
        self._note("menu")
        if plan.moment == "waiting":
            line.pause(plan.cut_delay)
            return self._cut()
        for key in plan.invalid:
            line.send(bytes([key]))
            line.wait_for(INVALID, CALLER_WAIT)
            line.wait_for(LAST_MENU_LINE, CALLER_WAIT)
        line.pause(plan.key_delay)
        line.send(plan.key)
        self._note("key")
        if plan.moment == "key":
            line.pause(plan.cut_delay)
            return self._cut()
        if plan.key in TARGETS:
            self._meet_target()
            if plan.moment == "target":
                line.pause(plan.cut_delay)
                return self._cut()
            if plan.key == b"2":
                line.send(plan.sister_key)
                self._note("sister key")
        if not line.read_to_end(RUN_LIMIT):
            self.problems.append("the line did not end within %d s" % RUN_LIMIT)

    def _accept(self):
        """The door's connection back to the board, which is the caller's line from then."""
        waiting = select.poll()
        waiting.register(self._listener, select.POLLIN)
        if not waiting.poll(CALLER_WAIT * 1000):
            raise CallerFailed("the door did not connect back within %d s" % CALLER_WAIT)
        connection, _ = self._listener.accept()
        self._listener.close()
        self._listener = None
        self.line = CallerLine(connection)
        self._note("connected")

    def _meet_target(self):
        """Waits for the target's first words: the sister board's menu through the gateway,
        or the recording target's greeting line."""
        if self.plan.key == b"2":
            self.line.wait_for(BANNER.encode(), CALLER_WAIT)
            self.line.wait_for(SISTER_LAST_LINE, CALLER_WAIT)
        else:
            self.line.wait_for(b"SOAK %s " % TARGETS[self.plan.key].encode(), CALLER_WAIT)
            self.line.wait_for(b"\r\n", CALLER_WAIT)
        self._note("target")

    def _cut(self):
        """The plan's cut: every process of the call alive now must end within CUT_LIMIT."""
        runner = self.process.pid
        handles = open_ends([runner] + descendants(runner))
        # A pid read from the tree may have been taken by another process before its pidfd
        # was opened: only those still in the tree once the pidfds name them are the call's.
        still = set(descendants(runner))
        for pid in [pid for pid in handles if pid != runner and pid not in still]:
            os.close(handles.pop(pid))
        programs = {pid: executable(pid) for pid in handles}
        if self.plan.cut == HANG_UP:
            self.line.hang_up()
        else:
            wait_until_hang_up_held(runner)
            signal.pidfd_send_signal(self.pidfd, signal.SIGHUP)
        self._note("cut")
        self.late = [(pid, programs[pid]) for pid in wait_for_ends(handles, CUT_LIMIT)]
        if not self.line.ended and not self.line.read_to_end(RUN_LIMIT):
            self.problems.append("the line did not end within %d s of the board's SIGHUP" % RUN_LIMIT)

    def _finish(self, errors_path):
        runner = self.process.pid
        if not ended_within(self.pidfd, RUN_LIMIT):
            self.problems.append("the runner had not ended %d s after the caller's last step" % RUN_LIMIT)
            end_processes([runner] + session_members(runner))  # the call's own, by their ids
            ended_within(self.pidfd, RUN_LIMIT)
        self._note("end")
        status, leftovers = self.children.reap(self.process)
        end_processes([pid for pid, _ in leftovers])  # reported; ended so that they do not pile up
        if self.node is not None:
            self.boards.give_back_node(self.node)
        with open(errors_path, "rb") as errors:
            runner_errors = errors.read()
        records = self.boards.take_records(self.plan.number)
        return CallResult(self.plan, status, runner, self.node, self.timings, bytes(self.line.transcript)
                          if self.line else b"", records, runner_errors, self.late, leftovers, self.problems)

    def _close(self):
        os.close(self.pidfd)
        for sock in (self._listener, self.line.sock if self.line else None):
            if sock is not None:
                sock.close()
        directory = os.path.join(self.boards.calls, str(self.plan.number))
        for entry in os.listdir(directory):
            os.remove(os.path.join(directory, entry))
        os.rmdir(directory)
