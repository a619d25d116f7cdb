#!/bin/sh
# The program on a console of its own, as Explorer starts it: Wine gives a program started on a
# terminal a console that no other Windows process shares. An error waits for a key before the
# console can close; a run without one ends by itself.
#   own_console.sh PROGRAM SEND_KEY EMULATOR...
set -u
program=$1
send_key=$2
shift 2
work=$(mktemp -d)
trap 'exec 3>&-; rm -rf "$work"' EXIT
# A copy without its sounds, for the missing sound file.
cp "$program" "$work/pealwire.exe"
bin=$(dirname "$program")
failed=0

quote() {
  for arg in "$@"; do printf " '%s'" "$(printf '%s' "$arg" | sed "s/'/'\\\\''/g")"; done
}

emulator=$(quote "$@")

# What the terminal shows, without Wine's control sequences and spaces (which it draws as
# cursor moves).
shown() {
  sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$out" | tr -d ' \r'
}

# Polls up to 30 s for `condition` (a shell command).
await() {
  i=0
  while [ $i -lt 300 ]; do
    eval "$1" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# run NAME WANT_STATUS WAITS FOLDER ARGS...
run() {
  name=$1 want=$2 waits=$3 folder=$4
  shift 4
  out="$work/out" keys="$work/keys"
  rm -f "$out" "$keys"
  mkfifo "$keys"
  # The terminal's input: a fifo held open here, so it never sees an end of input.
  exec 3<>"$keys"
  command="stty cols 80 rows 25 2>/dev/null; cd '$folder' &&$(quote "$@")"
  script -qec "$command" /dev/null <"$keys" >"$out" 2>&1 &
  pid=$!
  if [ "$waits" = yes ]; then
    if ! await 'shown | grep -q Pressanykeytoclose'; then
      echo "FAIL $name: no key asked for"; failed=1
    else
      sleep 1
      kill -0 $pid 2>/dev/null || { echo "FAIL $name: ended without the key"; failed=1; }
    fi
    eval "$emulator '$send_key' pealwire.exe" </dev/null || { echo "FAIL $name: key not sent"; failed=1; }
  fi
  if ! await "! kill -0 $pid 2>/dev/null"; then
    echo "FAIL $name: still running (waiting for a key?)"; failed=1
    eval "$emulator '$send_key' pealwire.exe" </dev/null
    await "! kill -0 $pid 2>/dev/null" || kill $pid 2>/dev/null
  fi
  wait $pid
  status=$?
  exec 3>&-
  [ "$status" = "$want" ] || { echo "FAIL $name: status $status, expected $want"; failed=1; }
  if [ "$waits" = no ] && shown | grep -q Pressanykey; then
    echo "FAIL $name: asked for a key"; failed=1
  fi
  echo "--- $name (status $status):"
  shown | grep -a -v '^$' || true
}

#   name                  status  waits  folder   arguments
run "too many parameters" 1       yes    "$bin"   "$@" "$program" 1 2 3 4 5 6
run "missing sound"       2       yes    "$work"  "$@" "$work/pealwire.exe" /TAP 1
run "ring"                0       no     "$bin"   "$@" "$program" /ECHO 2 1
exit $failed
