# shellcheck shell=bash disable=SC2034 # the lists are read by the scripts that source this
# The linters scripts/lint runs: Debian's pyflakes3 for the Python, shellcheck for the shell.
QUORVEL_LINT_PACKAGES="pyflakes3 shellcheck"
