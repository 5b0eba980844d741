"""The soak's checks of one finished call, and of the sister board's calls as a whole, each
against what the manual pages say (quorvel-node(1), quorvel-gate(1)): the runner's exit
status for what the caller and the board did, the target the key names run with that
caller's own words in a node directory, the after-call target run exactly where the status
says it ran, a cut that ends every process of the call within 3 s, and nothing of a call
left once its runner has ended. Each check gives the faults it found as lines of text."""

import os
import re

from call_plans import LOG_OFF_KEYS, NO_ITEM_KEYS, TARGETS
from soak_board import SISTER_LAST_LINE

# Runner statuses (quorvel-node(1), EXIT STATUS).
TARGET_ENDED, TARGET_FAILED, LOGGED_OFF, CARRIER_LOST, NO_ITEM, START_UP_FAILED = 0, 1, 10, 11, 13, 15
# The statuses after which the after-call target has run; after any other it must not.
AFTER_CALL_RAN = (LOGGED_OFF, CARRIER_LOST, START_UP_FAILED)
AFTER_CALL = "goodbye"
HANDLE = re.compile(rb"C\d{5}[A-Z]{2}")


def _status_of_key(key, cut):
    """The status the key leads to, for a caller who stays, or whose target a cut ends."""
    if key in NO_ITEM_KEYS:
        return NO_ITEM
    if key in LOG_OFF_KEYS:
        return LOGGED_OFF
    return TARGET_ENDED if cut is None else TARGET_FAILED


def expected_statuses(plan):
    """The runner's statuses for what the plan does. A cut before the key is a caller who
    hung up, whichever way it came; a cut while the target runs ends the target (status 3
    from the recording target, a signal, or the gateway's 1), a target that failed. A cut
    just after the key meets the door either still taking its carrier's loss or done with
    the key, whose outcome then stands (its target told of the hang-up as it starts)."""
    if plan.cut is not None and plan.moment != "target":
        return {CARRIER_LOST} | ({_status_of_key(plan.key, plan.cut)} if plan.moment == "key" else set())
    return {_status_of_key(plan.key, plan.cut)}


def expected_words(plan, node):
    """The words the door's hand-off line gives the target: the caller's rate, the port and
    the caller's own fields (the drop file's: the node and the handle)."""
    if plan.drop_file is None:
        return [plan.rate, "1", plan.handle, plan.extra]
    return [plan.rate, "1", node, plan.handle]


def _where_it_ran(record, result, boards):
    """What is wrong with where and under whom a target ran: the runner must be its
    supervisor's parent and a node directory of the board (the call's own, when its drop
    file named it) its working directory."""
    faults = []
    if record.get("runner") != str(result.runner):
        faults.append("it ran under %s, not the runner %d" % (record.get("runner"), result.runner))
    cwd = record.get("cwd", "")
    node = os.path.basename(cwd)
    if os.path.dirname(cwd) != os.path.realpath(boards.nodes):
        faults.append("it ran in %s, not in a node directory" % cwd)
    elif result.node is not None and node != result.node:
        faults.append("it ran in node %s, not the drop file's %s" % (node, result.node))
    return faults


def _check_target(result, boards):
    """What is wrong with the targets that ran: only the key's, where the status says the
    door kept the line, under the runner, with this caller's words and greeting."""
    plan, records = result.plan, result.records
    wanted = TARGETS.get(plan.key)
    faults = ["the target %s ran, which the key %r does not name" % (name, plan.key)
              for name in records if name not in (wanted, AFTER_CALL)]
    if wanted is None:
        return faults
    record = records.get(wanted)
    kept = result.status in (TARGET_ENDED, TARGET_FAILED)
    if record is not None and not kept:
        return faults + ["the target %s ran after status %d" % (wanted, result.status)]
    if record is None:
        # Cut just after the key, the target may have been told of the hang-up before its
        # first line ran, or never have started.
        return faults + ([] if plan.moment == "key" else ["the target %s never ran" % wanted])
    faults += ["the target %s: %s" % (wanted, fault) for fault in _where_it_ran(record, result, boards)]
    words = expected_words(plan, result.node or os.path.basename(record.get("cwd", "")))
    if record["words"] != words:
        faults.append("the target %s got the words %s, not this caller's %s" % (wanted, record["words"], words))
    greeting = b"SOAK %s %s\r\n" % (wanted.encode(), " ".join(words).encode())
    if wanted != "sister" and plan.moment != "key" and greeting not in result.transcript:
        faults.append("the caller never got its own greeting %r" % greeting)
    return faults


def _check_after_call(result, boards):
    """What is wrong with the after-call target: it runs after the statuses that say so,
    and after no other, under the runner, with no words."""
    record = result.records.get(AFTER_CALL)
    ran = result.status in AFTER_CALL_RAN
    if record is None:
        return ["the after-call target did not run after status %d" % result.status] if ran else []
    if not ran:
        return ["the after-call target ran after status %d" % result.status]
    faults = ["the after-call target: %s" % fault for fault in _where_it_ran(record, result, boards)]
    if record["words"]:
        faults.append("the after-call target got the words %s" % record["words"])
    return faults


def check_call(result, boards):
    """The faults of one call, as lines of text (none: the call went as documented)."""
    faults = list(result.problems)
    wanted = expected_statuses(result.plan)
    if result.status not in wanted:
        faults.append("the runner ended with status %d, not %s"
                      % (result.status, " or ".join(str(status) for status in sorted(wanted))))
    if result.late:
        faults.append("still running %s after the %s: %s" % ("3 s", result.plan.cut, result.late))
    if result.leftovers:
        faults.append("left once the runner ended: %s" % result.leftovers)
    faults += _check_target(result, boards)
    faults += _check_after_call(result, boards)
    others = {handle.decode() for handle in HANDLE.findall(result.transcript)} - {result.plan.handle}
    if others:
        faults.append("the caller was sent another caller's field: %s" % sorted(others))
    return faults


def reached_sister(result):
    """Whether the caller got the sister board's menu through the gateway."""
    return SISTER_LAST_LINE in result.transcript


def check_sister_board(runs, logged_off_there, cut_there):
    """The faults of the sister board's calls: each must end with a caller who logged off
    there or hung up (the gateway ending), with nothing left; and there must be one that
    logged off for each of the `logged_off_there` soak callers who reached its menu and
    chose a key there, one that lost its caller for each of the `cut_there` whose call was
    cut while the gateway ran."""
    faults = []
    for run in runs:
        if run.status not in (LOGGED_OFF, CARRIER_LOST):
            faults.append("sister call %d: the runner ended with status %d" % (run.number, run.status))
        if run.leftovers:
            faults.append("sister call %d: left once its runner ended: %s" % (run.number, run.leftovers))
    for status, wanted in ((LOGGED_OFF, logged_off_there), (CARRIER_LOST, cut_there)):
        got = sum(1 for run in runs if run.status == status)
        if got != wanted:
            faults.append("the sister board's calls that ended with status %d: %d, for %d soak callers"
                          % (status, got, wanted))
    return faults
