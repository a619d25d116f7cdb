#!/usr/bin/env bash
# The box at a terminal end to end: a real mosquitto on a free port of 127.0.0.1, the headless
# box Crediton, and the box Exeter in a tmux pane tapping a code to it on its key; Crediton logs
# the code, and Esc leaves Exeter with the terminal as it was.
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
run_in_pane "$bin /BROKER:127.0.0.1:$port /BOX:Exeter /TO:Crediton"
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

tm send-keys -t e2e Escape
expect_clean_end 0
kill -TERM "$box_pid"
wait "$box_pid" || fail "Crediton ended with status $?"
box_pid=
[[ "$(grep -c "from Exeter" "$work/crediton.log")" == 1 ]] || fail "$(cat "$work/crediton.log")"
echo "PASS ($case_name)"
