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
# Copies under a name of their own, so that the key goes to none of the programs other tests
# run meanwhile: one with the bell beside it, one without any sound.
name=pealwire_own_console.exe
mkdir "$work/bell" "$work/silent"
cp "$program" "$(dirname "$program")/ding.wav" "$work/bell/"
mv "$work/bell/$(basename "$program")" "$work/bell/$name"
cp "$program" "$work/silent/$name"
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

. "$(dirname "$0")/await.sh"

# run LABEL WANT_STATUS WAITS FOLDER ARGS...
run() {
  label=$1 want=$2 waits=$3 folder=$4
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
      echo "FAIL $label: no key asked for"; failed=1
    else
      sleep 1
      kill -0 $pid 2>/dev/null || { echo "FAIL $label: ended without the key"; failed=1; }
    fi
    eval "$emulator '$send_key' $name" </dev/null || { echo "FAIL $label: key not sent"; failed=1; }
  fi
  if ! await "! kill -0 $pid 2>/dev/null"; then
    echo "FAIL $label: still running (waiting for a key?)"; failed=1
    eval "$emulator '$send_key' $name" </dev/null
    await "! kill -0 $pid 2>/dev/null" || kill $pid 2>/dev/null
  fi
  wait $pid
  status=$?
  exec 3>&-
  [ "$status" = "$want" ] || { echo "FAIL $label: status $status, expected $want"; failed=1; }
  if [ "$waits" = no ] && shown | grep -q Pressanykey; then
    echo "FAIL $label: asked for a key"; failed=1
  fi
  echo "--- $label (status $status):"
  shown | grep -a -v '^$' || true
}

#   label                 status  waits  folder          arguments
run "too many parameters" 1       yes    "$work/bell"    "$@" "$work/bell/$name" 1 2 3 4 5 6
run "missing sound"       2       yes    "$work/silent"  "$@" "$work/silent/$name" /TAP 1
run "ring"                0       no     "$work/bell"    "$@" "$work/bell/$name" /ECHO 2 1
exit $failed
