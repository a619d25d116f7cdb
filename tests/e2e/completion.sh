#!/usr/bin/env bash
# The shell completions as a user meets them: bash's function called as bash calls it, and
# zsh's completion system in a tmux pane, keys typed and the screen read back.
#   completion.sh bash|zsh DOCS_DIR
set -Eeuo pipefail

case_name=$1
docs=$2
fail() {
    echo "FAIL ($case_name): $*" >&2
    exit 1
}

case "$case_name" in
bash)
    # Each line: the word being completed, then what is offered.
    cases=(
        "/cl|/CLACK /CLEAR /CLOSE /CLOSESWITCH"
        "-cl|-CLACK -CLEAR -CLOSE -CLOSESWITCH"
        "/ClOsE|/CLOSE /CLOSESWITCH"
        "/9|/9 /9A"
        "-sar|-SARCASTIC"
        "/li|/LIST"
        "/xyz|"
        "3|"
        "--|--help --version"
        "--h|--help"
        "--H|"
    )
    for c in "${cases[@]}"; do
        word=${c%%|*}
        expected=${c#*|}
        got=$(bash --norc --noprofile -c '
            source "$1"
            COMP_WORDS=(pealwire "$2"); COMP_CWORD=1
            _pealwire
            echo "${COMPREPLY[*]}"
            if shopt -q nocasematch; then echo "nocasematch left on"; fi' _ "$docs/pealwire.bash" "$word")
        [[ "$got" == "$expected" ]] || fail "'$word' offers '$got', expected '$expected'"
    done
    ;;
zsh)
    work=$(mktemp -d)
    socket="$work/tmux.socket"
    tm() { tmux -S "$socket" -f /dev/null "$@"; }
    trap 'tm kill-server >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
    mkdir "$work/functions"
    cp "$docs/_pealwire" "$work/functions/"
    tm new-session -d -s e2e -x 100 -y 20 \
        "env -i PATH=\"$PATH\" HOME=\"$work\" TERM=screen PS1='%% ' zsh -f"
    screen() { tm capture-pane -p -t e2e; }
    wait_for() {
        local what=$1 pattern=$2 deadline=$((SECONDS + 10))
        until screen | grep -qF -- "$pattern"; do
            ((SECONDS < deadline)) || { screen >&2; fail "timed out waiting for $what"; }
            sleep 0.05
        done
    }
    wait_for "the shell" "%"
    tm send-keys -t e2e "fpath=($work/functions \$fpath); autoload -U compinit; compinit -u -D; clear; echo ready" Enter
    wait_for "compinit" "ready"
    tm send-keys -t e2e "pealwire /cl" Tab
    wait_for "the common part" "% pealwire /CL"
    tm send-keys -t e2e Tab
    wait_for "the list" "/CLACK"
    screen | grep -qE '/CLACK +/CLEAR +/CLOSE +/CLOSESWITCH *$' || { screen >&2; fail "list"; }
    tm send-keys -t e2e C-u "clear" Enter
    tm send-keys -t e2e "pealwire -sarc" Tab
    wait_for "the whole switch" "% pealwire -SARCASTIC"
    ;;
*)
    fail "unknown case"
    ;;
esac
