#!/usr/bin/env bash
# End-to-end tests of the quiz, the tapper and the shift in a real terminal: the program runs in a tmux
# pane on a private server (sound to SDL's dummy driver), keys go in with send-keys at chosen
# times, and the screen is read back with capture-pane, polled with a time limit.
#   learn_terminal.sh CASE PEALWIRE
set -Eeuo pipefail

case_name=$1
bin=$2

wait_seconds=20
source "$(dirname "${BASH_SOURCE[0]}")/tmux_pane.sh"

has() { screen | grep -qF -- "$1"; }

# Taps the space bar after each of the given pauses (seconds): the first tap at once. The
# group gaps are well beyond the beat, so a loaded machine's late send does not blur them.
tap() {
    tm send-keys -t e2e Space
    for pause in "$@"; do
        sleep "$pause"
        tm send-keys -t e2e Space
    done
}

# Taps CODE ("3 1 1") on KEY: 0.26 s between the strikes of a group, 1.2 s between groups.
tap_code() {
    local key=$1 first=1 group count i
    shift
    for group in $1; do
        for ((i = 0; i < group; i++)); do
            if ((first)); then
                first=0
            elif ((i == 0)); then
                sleep 1.2
            else
                sleep 0.26
            fi
            tm send-keys -t e2e "$key"
        done
    done
}

case "$case_name" in
shift)
    # A window wider than 80 columns and only 24 rows: the rows take its width, and the exchange
    # stops at its last row, the keys still on the second.
    start_pane 100 24 SDL_AUDIODRIVER=dummy
    run_in_pane "$bin /SHIFT"
    # Taps made while a bell rings are not taken: each answer waits for the bell to stop.
    wait_for "the box in rear to call attention" 'has "from rear     1      Call attention"'
    wait_for "its bell" '! has "The box in rear rings"'
    [[ "$(screen | sed -n 8p)" == "$(printf '%099d' 0 | tr 0 -)" ]] ||
        fail "the rule is not the window's width: $(screen | sed -n 8p)"
    tap_code z 1
    wait_for "the train's description" 'has "is line clear?"'
    wait_for "its bell" '! has "The box in rear rings"'
    code=$(screen | grep -m1 "is line clear?" | sed 's/.*from rear *//; s/ *is line clear?.*//')
    [[ -n "$code" ]] || fail "no class code on screen"
    # The train accepted by the bell and the instrument together.
    tm send-keys -t e2e q
    wait_for "the instrument at Line clear" 'has " Rear    yours QWE [LC \ TOL] Line clear"'
    tap_code z "$code"
    wait_for "line clear given" 'has "to rear       $code"'
    has "you turn      rear   Line clear" || fail "the turn not in the exchange"
    [[ "$(screen | sed -n 2p)" == " Z taps to the box in rear"* ]] ||
        fail "the keys are not on the second row: $(screen | head -3)"
    tm send-keys -t e2e Escape
    expect_clean_end 0
    has "Codes right 2, wrong 0." || fail "not graded right"
    has "The block regulations noted nothing." || fail "the instruments not graded"
    has "Train register: 2 codes sent, 2 received; the commutator turned 1 time," ||
        fail "no register summary"
    grep -qP "\tBox in rear\tsent\tcommutator\tLine clear\t-$" \
        "$work/.local/state/pealwire/register.shift.tsv" || fail "the turn not in the register"
    # Ctrl-C ends a shift with its grade, as Esc does.
    rm -f "$work/status"
    clear_pane
    run_in_pane "$bin /SHIFT"
    wait_for "the box in rear to call attention" 'has "from rear     1      Call attention"'
    wait_for "its bell" '! has "The box in rear rings"'
    tap_code z 1
    wait_for "attending" 'has "to rear       1"'
    tm send-keys -t e2e C-c
    expect_clean_end 0
    has "Shift ended: 0 of 2 trains passed your box." || fail "no grade after Ctrl-C"
    has "Codes right 1, wrong 0." || fail "the score not kept after Ctrl-C"
    ;;

tapin)
    start_pane 80 40 SDL_AUDIODRIVER=dummy
    run_in_pane "$bin /TAPIN"
    wait_for "the tapper" 'has "Tap:"'
    tap 0.26 0.26 1.2 1.2
    wait_for "the code heard" 'has "Heard: 3 1 1   /4           Class 4 - Block train"'
    has " Gap       Tapped  Yours   Off Expert   Off" || fail "no chart"
    # While it rings back (about two seconds) the screen says so; a tap then is refused, and
    # the line goes when the ring has.
    wait_for "the ring back" 'has "Ringing it back: 3 1 1"'
    tm send-keys -t e2e Space
    wait_for "the tap refused" 'has "Taps made while it rang back are not taken"'
    ! has "Ringing it back" || fail "the ring back still said after it"
    # A second code, its last tap held down: the terminal repeats the key after a delay, then
    # faster than anyone taps (here in one read), and the repeats do not count.
    wait_for "the next code" '[[ $(screen | grep -c "^Tap:") -eq 2 ]]'
    tap 0.3
    sleep 0.5
    tm send-keys -t e2e Space Space Space Space
    wait_for "the second code heard" 'has "Heard: 2   /TES"'
    tm send-keys -t e2e Escape
    expect_clean_end 0
    ;;

quiz)
    start_pane 80 40 SDL_AUDIODRIVER=dummy
    run_in_pane "$bin /QUIZ /TAP"
    wait_for "the first code" 'has "Your answer:"'
    tm send-keys -t e2e "3 1 1" Enter
    wait_for "the verdict" 'has "Right:" || has "Wrong, it was:"'
    tm send-keys -t e2e Escape
    expect_clean_end 0
    has "Asked 1, right " || fail "no score"
    ;;

dumb)
    # A dumb terminal shows control sequences as text: the quiz sends it none, no clear and no
    # colour, and still reads keys.
    start_pane 80 40 SDL_AUDIODRIVER=dummy
    tm pipe-pane -t e2e "cat > $work/raw"
    run_in_pane "printf '@@begin\\n'; env TERM=dumb $bin /QUIZ /TAP; s=\$?; printf '@@end\\n'; (exit \$s)"
    wait_for "the first code" 'has "Your answer:"'
    tm send-keys -t e2e "3 1 1" Enter
    wait_for "the verdict" 'has "Right:" || has "Wrong, it was:"'
    tm send-keys -t e2e Escape
    expect_clean_end 0
    tm pipe-pane -t e2e
    raw=$(cat "$work/raw")
    raw=${raw#*@@begin}
    raw=${raw%%@@end*}
    [[ "$raw" == *"Your answer: 3 1 1"* && "$raw" == *"Asked 1, right "* ]] ||
        fail "not the quiz: $(printf '%q' "$raw" | head -c 300)"
    [[ "$raw" != *[$'\e\a']* ]] || fail "control sequences sent: $(printf '%q' "$raw" | head -c 300)"
    ;;

interrupt)
    # Ctrl-C ends a session as Esc does: the score shown and kept, the terminal given back.
    start_pane 80 40 SDL_AUDIODRIVER=dummy
    for mode in /TAPIN /QUIZ; do
        rm -f "$work/status"
        clear_pane
        run_in_pane "$bin $mode"
        wait_for "$mode to start" 'has "Tap:" || has "Your answer:"'
        # One code each: a session that asked nothing is not kept.
        if [[ $mode == /TAPIN ]]; then
            tap
            wait_for "the code heard" 'has "Heard: 1"'
        else
            tm send-keys -t e2e 1 Enter
            wait_for "the verdict" 'has "Right:" || has "Wrong, it was:"'
        fi
        tm send-keys -t e2e C-c
        expect_clean_end 0
        if [[ $mode == /TAPIN ]]; then
            has "Tapped 1 code, 1 of them codes of the table." || fail "the tapper's score is not shown"
        fi
    done
    has "Asked 1, right " || fail "the quiz's score is not shown"
    progress=$work/.local/state/pealwire/progress.tsv
    [[ "$(cut -f2 "$progress" | tr '\n' ' ')" == "tapin quiz " ]] ||
        fail "the sessions are not kept: $(cat "$progress" 2>&1)"
    [[ "$(stat -c %a "$work/.local/state/pealwire")" == 700 ]] || fail "the folder is not private"
    ;;

progress_fifo)
    # A FIFO as the progress file is never waited on: each mode ends on Esc, and says once, after
    # its score where its screen cannot draw over it, that the progress is not kept.
    mkdir -p "$work/.local/state/pealwire"
    mkfifo "$work/.local/state/pealwire/progress.tsv"
    start_pane 80 40 SDL_AUDIODRIVER=dummy
    for mode in /QUIZ /TAPIN /SHIFT; do
        rm -f "$work/status"
        clear_pane
        run_in_pane "$bin $mode"
        wait_for "$mode to start" 'has "Your answer:" || has "Tap:" || has "Trains are coming"'
        # One code each, so that there is a session to keep.
        case $mode in
        /QUIZ)
            tm send-keys -t e2e 1 Enter
            wait_for "the verdict" 'has "Right:" || has "Wrong, it was:"'
            ;;
        /TAPIN)
            tap
            wait_for "the code heard" 'has "Heard: 1"'
            ;;
        /SHIFT)
            wait_for "the box in rear to call attention" 'has "from rear     1      Call attention"'
            wait_for "its bell" '! has "The box in rear rings"'
            tap_code z 1
            wait_for "attending" 'has "to rear       1"'
            ;;
        esac
        tm send-keys -t e2e Escape
        expect_clean_end 0
        [[ "$(screen | grep -c "Warning:")" == 1 ]] || fail "$mode: not one warning"
        has "Warning: Can't keep the progress: " || fail "$mode: no warning on screen"
    done
    ;;

signals)
    # Ended from outside while keys are read: the mode comes back, and the process ends by the
    # signal itself, for every signal that ends it.
    source "$(dirname "${BASH_SOURCE[0]}")/ending_signals.sh"
    start_pane 80 40 SDL_AUDIODRIVER=dummy
    tm send-keys -t e2e "ulimit -c 0" Enter
    for mode in /TAPIN /QUIZ; do
        for sig in "${ending_signals[@]}"; do
            rm -f "$work/status" "$work/pid"
            clear_pane
            run_in_pane "sh -c 'echo \$\$ > $work/pid; exec $bin $mode'"
            wait_for "$mode to start" 'has "Tap:" || has "Your answer:"'
            kill -"$sig" "$(cat "$work/pid")"
            case_name="signals, $mode ended by $sig" expect_clean_end "$(status_of_signal "$sig")"
        done
    done
    ;;

no_controlling_terminal)
    # Standard input is the terminal, but the program runs in a session of its own, without
    # a controlling terminal to read keys from: it says so, on standard error.
    start_pane 80 40 SDL_AUDIODRIVER=dummy
    for mode in /TAPIN /QUIZ; do
        rm -f "$work/status"
        run_in_pane "setsid -w $bin $mode >$work/out 2>$work/err"
        expect_clean_end 2
        [[ ! -s "$work/out" ]] || fail "$mode: said '$(cat "$work/out")' on standard output"
        [[ "$(cat "$work/err")" == "Error: $mode needs a keyboard: the program has no controlling terminal" ]] ||
            fail "$mode: said '$(cat "$work/err")'"
    done
    ;;

suspend)
    # Stopped (Ctrl-Z) with part of the answer typed, then fg: the question and the answer so
    # far are drawn again at once, before any key.
    start_pane 80 40 SDL_AUDIODRIVER=dummy
    run_in_pane "sh -c 'echo \$\$ > $work/pid; exec $bin /QUIZ /TAP'"
    wait_for "the first code" 'has "Your answer:"'
    tm send-keys -t e2e "3 1"
    wait_for "the answer typed" 'has "Your answer: 3 1"'
    tm send-keys -t e2e C-z
    wait_for "the shell to take over" 'has Stopped'
    tm send-keys -t e2e clear Enter
    wait_for "the screen cleared" '! has "Your answer:"'
    tm send-keys -t e2e fg Enter
    wait_for "the question drawn again" 'has "Code 1" && has "Your answer: 3 1" && ! has Stopped'
    tm send-keys -t e2e " 1" Enter
    wait_for "the verdict" 'has "Your answer: 3 1 1" && (has "Right:" || has "Wrong, it was:")'
    tm send-keys -t e2e Escape
    expect_clean_end 0
    ;;

no_keyboard)
    for mode in /TAPIN /QUIZ /SHIFT; do
        status=0
        out=$("$bin" "$mode" </dev/null 2>"$work/err") || status=$?
        [[ $status == 2 ]] || fail "$mode: status $status"
        [[ "$out" == "Error: $mode needs a keyboard: standard input is not a terminal" ]] ||
            fail "$mode: said '$out'"
        [[ ! -s "$work/err" ]] || fail "$mode: wrote on standard error"
    done
    ;;

*)
    fail "no such case"
    ;;
esac
echo "ok ($case_name)"
