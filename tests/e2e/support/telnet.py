"""Telnet's command bytes and option numbers, as the tests and benchmarks speak them to the
door, and the offers the door makes at the start of a connection it accepted itself."""

IAC, SB, SE, NOP = 255, 250, 240, 241
WILL, WONT, DO, DONT = 251, 252, 253, 254
BINARY, ECHO, SGA, TTYPE, NAWS = 0, 1, 3, 24, 31
SEND = 1  # in a terminal-type subnegotiation: "send me your terminal type"

# What a caller of a telnet listen: binding gets before the welcome: the door will echo,
# suppress go-ahead and send binary, and asks the caller to send binary. A connection handed
# over (fd:N) was negotiated by the board, and a raw line speaks no telnet: no offers.
OFFERS = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY])


def doubled_iac(data):
    """`data` as a telnet stream carries it: each data byte 255 doubled."""
    return bytes(data).replace(bytes([IAC]), bytes([IAC, IAC]))
