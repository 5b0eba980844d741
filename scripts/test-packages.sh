# shellcheck shell=bash disable=SC2034 # the lists are read by the scripts that source this
# Packages the end-to-end tests use besides the build's own.
# The line tests talk to the door through real clients: a telnet client driven by expect,
# socat for sockets and pseudo-terminal pairs, picocom as a terminal program, and the
# telnet daemon as a launcher of a door on standard input and output. The terminal test
# runs the door in a tmux pane and reads the screen back.
# groff-base and man-db check the manual page.
QUORVEL_TEST_PACKAGES="python3 expect socat picocom inetutils-telnet inetutils-telnetd tmux groff-base man-db"
