"""A terminal's rate as Linux's termios2 reads it (any number of bits per second, where the
termios module knows only the standard speeds), and a run in which the kernel refuses to set
any rate but those: what a device whose driver takes no other rate leaves the door.

    from line_rates import can_refuse, rates_of, refusing_other_rates
    rates_of(fd)                               # (input, output) in bits per second
    can_refuse()                               # whether this machine lets the filter in
    Door(..., wrap=refusing_other_rates)       # the door's termios2 rate requests refused

The refusal is a seccomp filter, installed by this file run as a program in front of the
door (a Door's `wrap`), that fails every TCSETS2 request with EINVAL and allows everything
else; the program then runs in its place (exec), so its process is the door."""

import ctypes
import fcntl
import os
import platform
import struct
import subprocess
import sys

# struct termios2: four flag words, the line discipline, 19 control characters, then the
# input and the output rate.
TERMIOS2 = struct.Struct("IIIIB19sII")
# _IOR('T', 0x2A, struct termios2) and _IOW('T', 0x2B, struct termios2), as the generic
# ioctl numbering makes them (x86-64, arm64).
TCGETS2 = (2 << 30) | (TERMIOS2.size << 16) | (ord("T") << 8) | 0x2A
TCSETS2 = (1 << 30) | (TERMIOS2.size << 16) | (ord("T") << 8) | 0x2B

# The machines the filter knows: their audit architecture and ioctl's system call number.
_ARCHITECTURES = {"x86_64": (0xC000003E, 16), "aarch64": (0xC00000B7, 29)}


def rates_of(fd):
    """The (input, output) rates of the terminal at descriptor `fd`, in bits per second."""
    fields = TERMIOS2.unpack(fcntl.ioctl(fd, TCGETS2, bytes(TERMIOS2.size)))
    return fields[-2], fields[-1]


def refusing_other_rates(argv):
    """`argv` run with every TCSETS2 request refused (a Door's `wrap`)."""
    return [sys.executable, os.path.abspath(__file__), "--"] + list(argv)


def can_refuse():
    """Whether the filter can be installed here: a machine it knows, and a kernel (or a
    container) that lets a process filter its own system calls. (It runs this file as a
    program once: never call it from that program.)"""
    if platform.machine() not in _ARCHITECTURES or not os.path.exists("/bin/true"):
        return False
    probe = subprocess.run(refusing_other_rates(["/bin/true"]), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)
    return probe.returncode == 0


def _refuse_tcsets2():
    """Installs the filter in this process (and so in the program it executes)."""
    audit_arch, ioctl_number = _ARCHITECTURES[platform.machine()]
    load_word, jump_if_equal, give_back = 0x20, 0x15, 0x06  # BPF_LD|W|ABS, BPF_JMP|JEQ|K, BPF_RET|K
    allow, refuse = 0x7FFF0000, 0x00050000 | 22  # SECCOMP_RET_ALLOW, SECCOMP_RET_ERRNO | EINVAL
    # struct seccomp_data: nr at 0, arch at 4, args[1] (its low half) at 24.
    program = [
        (load_word, 0, 0, 4), (jump_if_equal, 1, 0, audit_arch), (give_back, 0, 0, allow),
        (load_word, 0, 0, 0), (jump_if_equal, 0, 3, ioctl_number),
        (load_word, 0, 0, 24), (jump_if_equal, 0, 1, TCSETS2),
        (give_back, 0, 0, refuse),
        (give_back, 0, 0, allow),
    ]
    code = b"".join(struct.pack("HBBI", *instruction) for instruction in program)
    buffer = ctypes.create_string_buffer(code, len(code))

    class FilterProgram(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_void_p)]

    libc = ctypes.CDLL(None, use_errno=True)
    pr_set_no_new_privs, pr_set_seccomp, seccomp_mode_filter = 38, 22, 2
    if libc.prctl(pr_set_no_new_privs, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_NO_NEW_PRIVS)")
    filter_program = FilterProgram(len(program), ctypes.addressof(buffer))
    if libc.prctl(pr_set_seccomp, seccomp_mode_filter, ctypes.byref(filter_program), 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_SECCOMP)")


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] != "--":
        sys.exit("usage: line_rates.py -- PROGRAM [ARGUMENT...]")
    _refuse_tcsets2()
    os.execv(sys.argv[2], sys.argv[2:])
