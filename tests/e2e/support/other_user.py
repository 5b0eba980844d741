"""Acting as a second local user, for the tests of what the programs do with files and
directories that another user owns or may write: the user `nobody` (group `nogroup`), or a
uid no account has (unused_uid), reached through setpriv, which needs root."""

import grp
import os
import pwd
import shutil

USER = "nobody"
GROUP = "nogroup"


def can_switch_user():
    """Whether this process can run programs as USER: root, setpriv, and the user and group."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return False
    try:
        pwd.getpwnam(USER)
        grp.getgrnam(GROUP)
    except KeyError:
        return False
    return True


def can_switch_uid():
    """Whether this process can run programs as any uid: root and setpriv."""
    return os.geteuid() == 0 and shutil.which("setpriv") is not None


def unused_uid(start):
    """A uid no account has, from `start` on."""
    uid = start
    while True:
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
        uid += 1


def as_user(argv):
    """`argv` run as USER, with no supplementary groups (a Door's `wrap`)."""
    return ["setpriv", "--reuid=" + USER, "--regid=" + GROUP, "--clear-groups"] + argv


def as_uid(uid, argv):
    """`argv` run as `uid` (its group the same number), with no supplementary groups."""
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"] + argv


def give_to_user(path):
    """Makes USER the owner of `path` (not following a link)."""
    os.chown(path, pwd.getpwnam(USER).pw_uid, grp.getgrnam(GROUP).gr_gid, follow_symlinks=False)
