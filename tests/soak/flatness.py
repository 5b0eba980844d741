"""Whether a soak's samples stayed flat, judged from the samples alone. The first sample is
taken before any call and the last once every call has ended, so the two are compared
strictly: what a call leaves, a process or a descriptor, shows there. The ones between are
taken with calls running, whose mix changes from minute to minute, so they are compared per
thing that varies with the calls, with a margin for that mix:

  - memory per live door: the last sample's mean against the first's that had doors;
  - the nodes directory besides the runner's log, per node directory: the nodes are reused
    call after call, so they hold a board copy and a hand-off line each, whatever the
    number of calls;
  - the logs' bytes per call between two samples: each call appends its lines, so the
    bytes per call of the last interval against the first's, over intervals with enough
    calls for the mix of outcomes to even out.

judge() gives each growth found as a line of text; none means flat."""

# The soak itself may open a descriptor or two for the first time late in a run (a module
# loaded, a lazily opened file of the standard library), never one per call.
SOAK_FD_SLACK = 2
MEMORY_MARGIN, MEMORY_SLACK_KIB = 1.25, 256
NODE_MARGIN, NODE_SLACK_BYTES = 1.10, 512
LOG_MARGIN, LOG_SLACK_BYTES = 1.5, 64
# An interval with fewer calls ended says too little of the bytes per call.
LOG_INTERVAL_CALLS = 20


def _grown_per(samples, total, count, margin, slack):
    """(first, last) of total(sample) / count(sample) over the samples that count any, when
    the last is above the first's times `margin` plus `slack`; else None."""
    counted = [sample for sample in samples if count(sample) > 0]
    if len(counted) < 2:
        return None
    first, last = (total(sample) / count(sample) for sample in (counted[0], counted[-1]))
    return (first, last) if last > first * margin + slack else None


def _memory_per_door(samples):
    grown = _grown_per(samples, lambda s: s.door_rss_kib, lambda s: s.doors, MEMORY_MARGIN, MEMORY_SLACK_KIB)
    return ["memory per live door grew from %d KiB to %d KiB" % grown] if grown else []


def _nodes_per_node(samples):
    grown = _grown_per(samples, lambda s: s.nodes_bytes, lambda s: s.node_dirs, NODE_MARGIN, NODE_SLACK_BYTES)
    return ["the nodes directory grew from %d to %d bytes per node (besides its log)" % grown] if grown else []


def _log_per_call(samples):
    rates = []
    for before, after in zip(samples, samples[1:]):
        calls = after.ended - before.ended
        if calls >= LOG_INTERVAL_CALLS:
            grown = (after.node_log_bytes + after.run_log_bytes) - (before.node_log_bytes + before.run_log_bytes)
            rates.append(grown / calls)
    if len(rates) >= 2 and rates[-1] > rates[0] * LOG_MARGIN + LOG_SLACK_BYTES:
        return ["the logs grew by %d bytes per call at the end, %d at first" % (rates[-1], rates[0])]
    return []


def judge(samples):
    """The growth found in `samples` (start, the ones between, end), as lines of text."""
    start, end = samples[0], samples[-1]
    found = []
    if end.processes > start.processes:
        found.append("%d processes at the end, %d at the start" % (end.processes, start.processes))
    if end.soak_fds > start.soak_fds + SOAK_FD_SLACK:
        found.append("the soak holds %d descriptors at the end, %d at the start" % (end.soak_fds, start.soak_fds))
    if end.fds - end.soak_fds > start.fds - start.soak_fds:
        found.append("the soak's descendants hold %d descriptors at the end, %d at the start"
                     % (end.fds - end.soak_fds, start.fds - start.soak_fds))
    return found + _memory_per_door(samples) + _nodes_per_node(samples) + _log_per_call(samples)
