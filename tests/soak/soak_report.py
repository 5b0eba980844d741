"""What the soak prints: its samples as a table, the totals per outcome (the runner's exit
statuses, with the meanings quorvel-node --help gives them), per choice and per way, and
each violation with the call's details, so that one call can be looked into alone."""

import subprocess

from call_plans import describe_choices, describe_way

TRANSCRIPT_TAIL = 400

SAMPLE_HEADER = ("%7s %5s %6s %6s %6s %6s %6s %9s %9s %6s %9s %9s %9s"
                 % ("seconds", "live", "ended", "procs", "fds", "soak", "doors", "door-KiB", "KiB/door",
                    "nodes", "B/node", "nodeB/cl", "runB/cl"))


def status_meanings(runner):
    """{status: its meaning}, from the runner's own --help."""
    text = subprocess.run([runner, "--help"], stdout=subprocess.PIPE, check=True).stdout.decode()
    lines = text.splitlines()
    meanings = {}
    for line in lines[lines.index("Exit status:") + 1:]:
        if not line.startswith("  "):
            break
        number, meaning = line.split(None, 1)
        meanings[int(number)] = meaning
    return meanings


def sample_line(sample):
    per_door = sample.door_rss_kib // sample.doors if sample.doors else 0
    per_node = sample.nodes_bytes // sample.node_dirs if sample.node_dirs else 0
    calls = max(1, sample.ended)
    return ("%7.1f %5d %6d %6d %6d %6d %6d %9d %9d %6d %9d %9d %9d"
            % (sample.seconds, sample.live, sample.ended, sample.processes, sample.fds, sample.soak_fds,
               sample.doors, sample.door_rss_kib, per_door, sample.node_dirs, per_node,
               sample.node_log_bytes // calls, sample.run_log_bytes // calls))


def choice_kind(plan):
    """The plan's choice in a few words, to count the calls by."""
    if plan.cut is not None:
        return "%s at %s" % (plan.cut, plan.moment)
    if plan.invalid:
        return "key %s after turned-away keys" % plan.key.decode()
    return "key %s" % plan.key.decode()


def print_totals(title, counts, names=None):
    print(title)
    for key in sorted(counts):
        label = "%3d  %s" % (key, names.get(key, "not a documented status")) if names else key
        print("  %-88s %6d" % (label, counts[key]))


def print_violation(plan, result, faults):
    """One violation: of the call of `plan` (with its CallResult, when it ended as a call
    does), or of the soak as a whole (no plan)."""
    print("call %d (%s; %s):" % (plan.number, describe_way(plan), describe_choices(plan)) if plan else "the soak:")
    for fault in faults:
        print("  - " + fault)
    if result is None:
        return
    print("    runner %d, status %d, node %s, handle %s, rate %s; seconds from its start: %s"
          % (result.runner, result.status, result.node or "of the pool", plan.handle, plan.rate,
             ", ".join("%s %.3f" % step for step in result.timings.items())))
    print("    the caller got: %r" % result.transcript[-TRANSCRIPT_TAIL:])
    print("    records: %r" % (result.records,))
    if result.errors:
        print("    the runner's standard error: %r" % result.errors[-TRANSCRIPT_TAIL:])


def print_report(soak, meanings, growth):
    """Everything the soak prints at its end; `meanings` are status_meanings()."""
    print("samples (processes and descriptors of the soak and its descendants, the doors' memory, the "
          "nodes directory besides its log, the logs' bytes per call):")
    print("  " + SAMPLE_HEADER)
    for sample in soak.samples:
        print("  " + sample_line(sample))
    print("%d calls in %.0f s, %d sister calls" % (soak.ended, soak.samples[-1].seconds, len(soak.sister.runs)))
    print_totals("totals per outcome (the runner's exit status):", soak.outcomes, meanings)
    print_totals("totals per choice:", soak.choices)
    print_totals("totals per way:", soak.ways)
    print("violations: %d" % len(soak.violations))
    for plan, result, faults in soak.violations:
        print_violation(plan, result, faults)
    print("samples flat: " + ("yes" if not growth else "no"))
    for finding in growth:
        print("  - " + finding)
