"""A caller's terminal program driven by expect, for the end-to-end tests: the telnet client
calling a socket, or picocom on a terminal device, scripted to wait for the sample menu and
then to do what the test asks."""

import subprocess

from door_e2e import WAIT


def expect_caller(spawn, after_menu):
    """Starts expect running the terminal program `spawn` (its command line): it waits for
    the menu's last line (exit status 2 when that does not come within WAIT seconds), then
    runs the expect commands `after_menu`. Gives the Popen; its standard output is the
    transcript."""
    script = """
        set timeout %d
        spawn %s
        expect {
          "Log off and hang up" {}
          timeout { exit 2 }
        }
        %s
    """ % (WAIT, spawn, after_menu)
    return subprocess.Popen(["expect", "-c", script], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)


def telnet_caller(port, after_menu):
    """expect_caller with the telnet client calling 127.0.0.1:`port`."""
    return expect_caller("telnet 127.0.0.1 %d" % port, after_menu)
