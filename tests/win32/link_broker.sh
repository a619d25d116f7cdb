#!/usr/bin/env bash
# The Windows program's linked boxes under Wine, through a real mosquitto.dll beside it and a
# real mosquitto broker of this machine on a free port of 127.0.0.1 with its own configuration:
# a code sent with /TO: arrives at mosquitto_sub; a headless /BOX: is present, logs a code typed
# by mosquitto_pub, and on Ctrl-C leaves cleanly (its status gone, status 0); a password file
# only its owner may read is taken, one others may read refused; and where tmux is
# installed, the box at a console shows a code that arrives, sends its tapper key's taps live
# and leaves on Esc.
#   link_broker.sh PROGRAM MOSQUITTO_DLL MOSQUITTO EMULATOR...
# Skipped (status 77) where the DLL has not been built (.ci/build-mosquitto-dll) or the broker
# and its clients are not installed.
set -u
program=$1
dll=$2
broker=$3
shift 3
pub=/usr/bin/mosquitto_pub
sub=/usr/bin/mosquitto_sub
if [ ! -f "$dll" ]; then
  echo "SKIP: no $dll (made by .ci/build-mosquitto-dll)"
  exit 77
fi
if [ ! -x "$broker" ] || [ ! -x "$pub" ] || [ ! -x "$sub" ]; then
  echo "SKIP: no mosquitto broker and clients"
  exit 77
fi

work=$(mktemp -d)
broker_pid=
box_pid=
sub_pid=
cleanup() {
  [ -S "$work/tmux.socket" ] && tmux -S "$work/tmux.socket" kill-server 2>/dev/null
  for pid in $box_pid $sub_pid $broker_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
cp "$program" "$(dirname "$program")/ding.wav" "$dll" "$work/"
exe="$work/$(basename "$program")"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

. "$(dirname "$0")/await.sh"

listening() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# A port nobody listens on, taken by a broker of our own; another where one is taken meanwhile.
port=
for try in 1 2 3 4 5 6 7 8 9 10; do
  candidate=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
  listening "$candidate" && continue
  # Subscriptions logged: a code is sent once mosquitto_sub listens.
  printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$candidate" \
    >"$work/mosquitto.conf"
  printf 'log_dest stderr\nlog_type error\nlog_type subscribe\n' >>"$work/mosquitto.conf"
  "$broker" -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
  broker_pid=$!
  if await "listening $candidate || ! kill -0 $broker_pid 2>/dev/null" && kill -0 $broker_pid 2>/dev/null; then
    port=$candidate
    break
  fi
  wait $broker_pid 2>/dev/null
  broker_pid=
done
[ -n "$port" ] || { echo "FAIL: no broker could be started"; cat "$work/mosquitto.log"; exit 1; }
topic=pealwire/default/box/Exeter

# A code from the Windows program, as mosquitto_sub receives it.
"$sub" -h 127.0.0.1 -p "$port" -q 1 -t "$topic/bell" -C 1 -W 60 >"$work/sub.out" 2>&1 &
sub_pid=$!
await "grep -q ' $topic/bell' '$work/mosquitto.log'" || fail "mosquitto_sub did not subscribe"
# No box Exeter is there yet: the broker takes the code and the send says nobody heard it.
"$@" "$exe" "/BROKER:127.0.0.1:$port" /TO:Exeter /BOX:Crediton 3 1 1 >"$work/to.out" 2>&1
status=$?
[ "$status" = 3 ] && grep -q 'No box Exeter heard the code' "$work/to.out" ||
  fail "/TO: ended with status $status: $(cat "$work/to.out")"
wait $sub_pid
sub_pid=
grep -q '^pealwire 1 code from=Crediton run=[0-9]* seq=1 groups=3,1,1 at=' "$work/sub.out" ||
  fail "mosquitto_sub got: $(cat "$work/sub.out")"
echo "--- /TO: sent: $(cat "$work/sub.out")"

# A password from a file that only its owner may read is taken (Wine gives the file's mode as
# its access list); one that others may read is refused before anything is sent.
printf 's3cret-bell\n' >"$work/safe"
printf 's3cret-bell\n' >"$work/open"
chmod 600 "$work/safe"
chmod 644 "$work/open"
for file in safe open; do
  PEALWIRE_BROKER_USER=exeter PEALWIRE_BROKER_PASSWORD_FILE="Z:$work/$file" "$@" "$exe" \
    "/BROKER:127.0.0.1:$port" /TO:Exeter /BOX:Crediton 2 >"$work/$file.out" 2>&1
  echo $? >"$work/$file.status"
done
[ "$(cat "$work/safe.status")" = 3 ] || fail "the owner's password file: $(cat "$work/safe.out")"
[ "$(cat "$work/open.status")" = 2 ] && grep -q 'can be read by others' "$work/open.out" ||
  fail "a password file others may read: $(cat "$work/open.out")"
! grep -q s3cret "$work/safe.out" "$work/open.out" || fail "the password was shown"

# A headless box: present, a typed code logged, gone after Ctrl-C (Wine turns SIGINT into it).
# Its output goes straight into files, so it can be read while the box runs.
PEALWIRE_WINE_EXEC=1 "$@" "$exe" "/BROKER:127.0.0.1:$port" /BOX:Exeter /DEBUG \
  >"$work/box.out" 2>"$work/box.err" </dev/null &
box_pid=$!
status_is() {
  "$sub" -h 127.0.0.1 -p "$port" -t "$topic/status" -C 1 -W 5 2>/dev/null |
    grep -Eq "^pealwire 1 presence from=Exeter state=$1( every=[0-9]+)?\$"
}
await "status_is present" || fail "the box did not say it is present: $(cat "$work/box.err")"
"$pub" -h 127.0.0.1 -p "$port" -q 1 -t "$topic/bell" -m "3 1 1" || fail "mosquitto_pub failed"
await "grep -q ' from (a message): 3 1 1 ' '$work/box.out'" ||
  fail "the box did not log the code: $(cat "$work/box.out")"
# A send to the box ends once the box said it rang it.
"$@" "$exe" "/BROKER:127.0.0.1:$port" /TO:Exeter /BOX:Crediton 2 >"$work/rung.out" 2>&1
status=$?
[ "$status" = 0 ] || fail "/TO: a box there ended with status $status: $(cat "$work/rung.out")"
grep -q ' from Crediton: 2 ' "$work/box.out" || fail "the box did not log it: $(cat "$work/box.out")"
kill -INT $box_pid
await "! kill -0 $box_pid 2>/dev/null" || fail "the box did not end on Ctrl-C"
wait $box_pid
status=$?
box_pid=
[ "$status" = 0 ] || fail "the box ended with status $status: $(cat "$work/box.err")"
status_is gone || fail "the box did not say it left"
echo "--- /BOX: logged: $(cat "$work/box.out")"

if ! command -v tmux >/dev/null; then
  echo "(no tmux: the box at a console not tried)"
  exit $failed
fi
# The box at a console: Wine gives a program started on a terminal a console of its own.
tm() { tmux -S "$work/tmux.socket" -f /dev/null "$@"; }
screen() { tm capture-pane -p -t box; }
command=$(printf '%q ' "$@" "$exe" "/BROKER:127.0.0.1:$port" /BOX:Exeter /TO:Crediton)
tm new-session -d -s box -x 100 -y 30 "$command; echo \$? >'$work/screen.status'; sleep 60"
"$sub" -h 127.0.0.1 -p "$port" -q 1 -t pealwire/default/box/Crediton/bell -C 2 -W 60 \
  >"$work/taps.out" 2>&1 &
sub_pid=$!
await "grep -q ' pealwire/default/box/Crediton/bell' '$work/mosquitto.log'" ||
  fail "mosquitto_sub did not subscribe to the taps"
await "screen | grep -q '1 to Crediton'" || fail "the box at a console did not start: $(screen)"
await "status_is present" || fail "the box at a console did not say it is present"
"$pub" -h 127.0.0.1 -p "$port" -q 1 -t "$topic/bell" -m "2 2" || fail "mosquitto_pub failed"
await "screen | grep -q ' from (a message): 2 2 '" || fail "the code was not shown: $(screen)"
# Each key wakes the box's one wait: its tap goes out at once.
tm send-keys -t box 1
await "grep -q 'index=0 at=0\$' '$work/taps.out'" || fail "the first tap did not go out"
tm send-keys -t box 1
wait $sub_pid
sub_pid=
grep -q '^pealwire 1 tap from=Exeter run=[0-9]* seq=1 index=1 at=[0-9]*$' "$work/taps.out" ||
  fail "the taps sent: $(cat "$work/taps.out")"
# Wine's console on a terminal passes a lone Esc on only with the byte after it.
tm send-keys -t box Escape Escape
await "[ -s '$work/screen.status' ]" || fail "Esc did not end the box: $(screen)"
[ "$(cat "$work/screen.status" 2>/dev/null)" = 0 ] || fail "the box at a console ended with status $(cat "$work/screen.status")"
status_is gone || fail "the box at a console did not say it left"
echo "--- the box at a console:"
screen | grep -v '^$'
exit $failed
