"""The drop files a board writes for a call, as their lines, for the node runner's tests and
the soak: DOOR32.SYS (the comm type and handle say where the caller is), DOOR.SYS (52
lines, or the older 31 without a handle) and DORINFOn.DEF. Each value a runner reads is a
parameter; the others hold what a board would write there."""

# DOOR.SYS line 14, the caller's password: a runner never reads, keeps or passes it on.
PASSWORD = "pa55word-on-line-14"


def door32(comm_type, handle, rate="38400", node="2", alias="Johnny"):
    """DOOR32.SYS: comm type 0 local, 1 serial, 2 telnet with the socket's `handle`."""
    return [str(comm_type), str(handle), rate, "Stand-in Board", "17", "John Q Public", alias, "100", "60",
            "1", node]


def door_sys(port="COM1:", node="2", lines=52, rate="19200", name="Jane Doe", alias=""):
    """DOOR.SYS of `lines` lines; `alias` is line 36, the handle (empty: the full name stands
    for it, as in the older 31-line file)."""
    door = [port, rate, "8", node, "38400", "Y", "Y", "Y", "Y", name, "Springfield", "555-0100",
            "555-0101", PASSWORD, "100", "0", "0", "3600", "60", "GR", "24"]
    door += ["0"] * (lines - len(door))
    if lines >= 36:
        door[35] = alias
    return door


def dorinfo(port="COM1", rate="38400 BAUD,N,8,1", first="ALICE", last="SMITH"):
    """DORINFOn.DEF: it names no node."""
    return ["Stand-in Board", "Sam", "Sysop", port, rate, "0", first, last, "Town", "1", "100", "60", "-1"]


def write_drop_file(path, lines, end="\r\n"):
    """Writes `lines` to `path`, each ending in `end`; gives the path."""
    with open(path, "wb") as f:
        f.write("".join(line + end for line in lines).encode())
    return path
