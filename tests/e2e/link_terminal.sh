#!/usr/bin/env bash
# The box at a terminal end to end: a real mosquitto on a free port of 127.0.0.1, the headless
# box Crediton, and the box Exeter in a tmux pane tapping a code to it on its key; Crediton logs
# the code. Exeter stopped (Ctrl-Z) and continued (fg) draws its screen again, still connected,
# and shows the codes sent meanwhile and after; its commutator turns on its keys; Esc leaves it
# with the terminal as it was and its /DEBUG summary on standard error.
#   link_terminal.sh PEALWIRE MOSQUITTO
set -Eeuo pipefail

case_name=box_at_a_terminal
bin=$1
mosquitto=$2

wait_seconds=20
source "$(dirname "${BASH_SOURCE[0]}")/tmux_pane.sh"

broker_pid=
box_pid=
stop_all() {
    [[ -n "$box_pid" ]] && kill -TERM "$box_pid" 2>/dev/null && wait "$box_pid" 2>/dev/null
    [[ -n "$broker_pid" ]] && kill -TERM "$broker_pid" 2>/dev/null && wait "$broker_pid" 2>/dev/null
    cleanup
}
trap stop_all EXIT

has() { screen | grep -qF -- "$1"; }
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

port=
for _ in $(seq 1 50); do
    candidate=$((20000 + RANDOM % 40000))
    if port_free "$candidate"; then
        port=$candidate
        break
    fi
done
[[ -n "$port" ]] || fail "no free port"
printf 'listener %s 127.0.0.1\npersistence false\nallow_anonymous true\n' "$port" >"$work/mosquitto.conf"
"$mosquitto" -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
broker_pid=$!
wait_for "the broker" '! port_free "$port"'

env -u PEALWIRE_BROKER SDL_AUDIODRIVER=dummy "$bin" /BROKER:127.0.0.1:"$port" /BOX:Crediton \
    </dev/null >"$work/crediton.log" 2>"$work/crediton.err" &
box_pid=$!

start_pane 80 30 SDL_AUDIODRIVER=dummy
run_in_pane "$bin /BROKER:127.0.0.1:$port /BOX:Exeter /TO:Crediton /DEBUG 2>$work/exeter.err"
wait_for "the tapper key" 'has "1 to Crediton"'
wait_for "Crediton to be present" 'has "Present: Crediton"'

# 2 2 on the key 1: 0.26 s within a group, 1.2 s between the groups; a pause ends it.
tm send-keys -t e2e 1
sleep 0.26
tm send-keys -t e2e 1
sleep 1.2
tm send-keys -t e2e 1
sleep 0.26
tm send-keys -t e2e 1
wait_for "the code on screen" 'has "to Crediton: **** 2 2"'
wait_for "Crediton's log" 'grep -qF "from Exeter: 2 2" "$work/crediton.log"'
# Crediton says it rang it, and the screen marks the code so.
wait_for "the code marked rung" 'has "rung at Crediton: 2 2 /ASSIST"'

send_to_exeter() {
    env -u PEALWIRE_BROKER SDL_AUDIODRIVER=dummy "$bin" /BROKER:127.0.0.1:"$port" /BOX:Crediton \
        /TO:Exeter "$@" </dev/null || fail "the code $* was not sent"
}

tm send-keys -t e2e C-z
wait_for "the shell to take over" 'has Stopped'
tm send-keys -t e2e clear Enter
wait_for "the screen cleared" '! has "1 to Crediton"'
# The send waits for Exeter to ring it, which it does once it goes on.
send_to_exeter 3 1 1 &
sender_pid=$!
sleep 0.5
tm send-keys -t e2e fg Enter
wait_for "the screen drawn again" \
    'has "1 to Crediton" && has "Present: Crediton" && has "to Crediton: **** 2 2" && ! has Stopped'
wait_for "the code sent while stopped" 'has "from Crediton: 3 1 1 /4"'
# A short stop is no loss: the broker's keep-alive outlasts it.
! has "link lost" || fail "the connection was lost over a short stop"
send_to_exeter 2 1 &
second_pid=$!
wait "$sender_pid" || fail "the code sent while stopped was not rung (status $?)"
wait "$second_pid" || fail "the code sent after was not rung (status $?)"
wait_for "the code sent after" 'has "from Crediton: 2 1 /TOS"'
# The keys still tap after the continue.
tm send-keys -t e2e 1
wait_for "the code tapped after" 'has "to Crediton: * 1"'
wait_for "Crediton's log of it" 'grep -qF "from Exeter: 1" "$work/crediton.log"'

# The commutator turns on the shift's keys, drawn as the shift draws it.
tm send-keys -t e2e Q
wait_for "the commutator at Line clear" 'has "Crediton yours QWE [LC \\ TOL] Line clear"'
tm send-keys -t e2e w
wait_for "the commutator back at Line blocked" 'has "Crediton yours QWE [LC | TOL] Line blocked"'

# 2 1 came while 3 1 1 still rang: it rings after it and a pause, not over it.
sleep 4
tm send-keys -t e2e Escape
expect_clean_end 0
kill -TERM "$box_pid"
wait "$box_pid" || fail "Crediton ended with status $?"
box_pid=
[[ "$(grep -c "from Exeter" "$work/crediton.log")" == 2 ]] || fail "$(cat "$work/crediton.log")"
# Every strike of the two codes rang once, on time; the summary came once the terminal was
# given back, so nothing comes after it but the register's summary.
summary="DEBUG: link: strikes on time 8, late 0, duplicate 0, out of order 0, stale 0, over the bounds 0; bad messages 0"
[[ "$(grep -c "^DEBUG: link: strikes" "$work/exeter.err")" == 1 ]] || fail "$(cat "$work/exeter.err")"
# ...followed only by the train register's summary.
[[ "$(grep -v "^DEBUG: register: " "$work/exeter.err" | tail -n 1)" == "$summary" ]] &&
    [[ "$(tail -n 1 "$work/exeter.err")" == "DEBUG: register: Notes: "* ]] ||
    fail "$(cat "$work/exeter.err")"
! grep -q "link lost" "$work/exeter.err" || fail "$(cat "$work/exeter.err")"
echo "PASS ($case_name)"
