"""The big BBS.MNU the benchmarks send: numbered lines of a typical width, CR LF ended. The
instruction figures in bench/README.md were counted on this text; a change to it moves them."""

LINE = b"%04d  An entry of the big menu, padded to a typical width ....\r\n"


def big_menu(lines):
    """`lines` menu lines, numbered from 1."""
    return b"".join(LINE % i for i in range(1, lines + 1))


def last_line_sent(lines):
    """The end of big_menu(lines) as the caller gets it: the last line, which the door sends
    as two (a comma splits a menu line, the blank after it dropped)."""
    return (LINE % lines).replace(b", ", b"\r\n")
