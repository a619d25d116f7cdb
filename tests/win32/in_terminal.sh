#!/bin/sh
# Runs a command with a pseudo-terminal of 80 x 25 as its standard input, so that Wine gives
# the Windows program a console of its own, while the program's standard output and error
# still come here (not to the terminal):  in_terminal.sh COMMAND [ARGS...]
set -u
quoted=""
for arg in "$@"; do
  quoted="$quoted '$(printf '%s' "$arg" | sed "s/'/'\\\\''/g")'"
done
out=$(mktemp)
trap 'rm -f "$out"' EXIT
script -qec "stty cols 80 rows 25 2>/dev/null; $quoted >'$out' 2>&1" /dev/null >/dev/null </dev/null
status=$?
cat "$out"
exit $status
