# Sourced by the terminal tests (with case_name set): a private tmux server and its pane, the
# screen read back with capture-pane, conditions polled with a time limit (wait_seconds, 10
# unless set) rather than waited for with fixed sleeps, and commands run in the pane with the
# terminal's mode recorded before and after.

work=$(mktemp -d)
socket="$work/tmux.socket"

tm() { tmux -S "$socket" -f /dev/null "$@"; }
cleanup() {
    tm kill-server >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'fail "line $LINENO: $BASH_COMMAND failed"' ERR

fail() {
    echo "FAIL ($case_name): $*" >&2
    if tm has-session -t e2e 2>/dev/null; then
        echo "--- screen:" >&2
        tm capture-pane -p -t e2e >&2 || true
    fi
    exit 1
}

# The screen's rows, as tmux shows them.
screen() { tm capture-pane -p -t e2e; }

wait_for() {
    local what=$1 condition=$2 deadline=$((SECONDS + ${wait_seconds:-10}))
    until eval "$condition"; do
        ((SECONDS < deadline)) || fail "timed out waiting for $what"
        sleep 0.05
    done
}

# A shell in a pane COLUMNS wide and ROWS high, its prompt a plain "$ ", with any further
# NAME=VALUE arguments in its environment.
start_pane() {
    local columns=$1 rows=$2
    shift 2
    tm new-session -d -s e2e -x "$columns" -y "$rows" \
        "env -i PATH=\"$PATH\" HOME=\"$work\" HISTFILE=/dev/null TERM=screen LANG=C.UTF-8 $* PS1='$ ' bash --norc --noprofile -i"
    wait_for "the shell" 'screen | sed -n 1p | grep -q "^\\$ *$"'
}

# Clears the pane and waits until it shows the prompt alone, so that a wait for the next
# program's screen cannot be met by what the last one left there.
clear_pane() {
    tm send-keys -t e2e clear Enter
    wait_for "the pane cleared" '[[ "$(screen | sed "s/ *$//" | grep -v "^$")" == "\$" ]]'
}

# Runs a command line in the pane's shell, recording the terminal mode before and after and
# the exit status. The commands run in a script of their own whose shell survives Ctrl-C (a
# trap with a handler, which the program does not inherit, unlike an ignored signal).
run_in_pane() {
    cat >"$work/run.sh" <<SCRIPT
trap : INT QUIT
stty -g > $work/before
$1
echo \$? > $work/status.tmp
stty -g > $work/after
mv $work/status.tmp $work/status
SCRIPT
    tm send-keys -t e2e "bash $work/run.sh" Enter
}

expect_clean_end() {
    local expected_status=$1
    wait_for "the program to end" "[[ -f $work/status ]]"
    [[ "$(cat "$work/status")" == "$expected_status" ]] ||
        fail "exit status $(cat "$work/status"), expected $expected_status"
    cmp -s "$work/before" "$work/after" ||
        fail "terminal mode changed: $(cat "$work/before") -> $(cat "$work/after")"
}
