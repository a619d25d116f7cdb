#!/usr/bin/env bash
# End-to-end tests of the help page and the console layer in a real terminal: the program runs
# in a tmux pane on a private server, keys go in with send-keys, and the screen is read back
# with capture-pane, polled with a time limit rather than waited for with fixed sleeps.
#   console_terminal.sh CASE PEALWIRE [PROBE]
set -Eeuo pipefail

case_name=$1
bin=$2
probe=${3:-}

more="-- More (PgUp, PgDn, Home, End, Esc quits) --"
end_prompt="-- End - ESC to Close --"
title_row="           PEALWIRE "

source "$(dirname "${BASH_SOURCE[0]}")/tmux_pane.sh"

row() { screen | sed -n "${1}p"; }
row_is() { [[ "$(row "$1" | sed 's/ *$//')" == "$2" ]]; }
row_starts() { [[ "$(row "$1")" == "$2"* ]]; }
# Row with its colours, as tmux renders them.
row_coloured() { tm capture-pane -p -e -t e2e | sed -n "${1}p"; }

# Whether a process runs (is not stopped) in its terminal's foreground process group.
running_in_foreground() {
    if [[ -r /proc/$1/stat ]]; then
        # Fields after the command name: state, parent, group, session, terminal, foreground group.
        local fields
        read -r -a fields <<<"$(sed 's/^.*) //' "/proc/$1/stat")"
        [[ "${fields[0]}" != T && "${fields[2]}" == "${fields[5]}" ]]
    else
        local stat
        stat=$(ps -o stat= -p "$1")
        [[ "$stat" == *+* && "$stat" != *T* ]]
    fi
}

first_page_shown() {
    wait_for "the first page" 'row_starts 1 "$title_row" && row_is 24 "$more"'
}

case "$case_name" in
pager)
    start_pane 80 25
    run_in_pane "$bin /?"
    first_page_shown
    prefix=$(row_coloured 1)
    prefix=${prefix%%PEALWIRE*}
    [[ "$prefix" == *97* && "$prefix" == *104* ]] || fail "title bar not bright white on blue"
    row_is 2 "" || fail "row 2"
    row_is 3 " Emulates the British Railways railway signal bell codes used by BR signalmen" ||
        fail "row 3"
    row_is 22 " Arg Switches:" || fail "row 22"

    tm send-keys -t e2e PageDown
    wait_for "the second page" 'row_is 1 " /DING         Use bell sound (ding.wav)" && row_is 24 "$more"'
    row_is 23 " /9a           1 2 2  Class 9 - Ditto" || fail "last line of the second page"

    # 92 lines are four screens of 23: End shows the End prompt alone.
    tm send-keys -t e2e End
    wait_for "the End prompt" 'row_is 1 "$end_prompt"'
    for r in $(seq 2 25); do row_is "$r" "" || fail "row $r not blank under the End prompt"; done
    prefix=$(row_coloured 1)
    prefix=${prefix%%--*}
    [[ "$prefix" == *30* && "$prefix" == *47* ]] || fail "End prompt not black on grey"

    # Page Up there: the last whole screen, lines 70 to 92.
    tm send-keys -t e2e PageUp
    wait_for "the last screen" 'row_is 1 " /HSD            2 8  Home signal defective" && row_is 24 "$more"'
    row_is 22 " ■ Free to copy and to pass on; it comes with no warranty of any kind" ||
        fail "the closing notice with its square"

    tm send-keys -t e2e Home
    wait_for "the first page again" 'row_starts 1 "$title_row" && row_is 24 "$more"'

    # Any other key scrolls on from where the erase left the cursor: the last column of the
    # row above the prompt, so line 24's leading space ends that row and the rest of it starts
    # the blanked prompt row. 22 lines later the next prompt waits on the bottom row.
    tm send-keys -t e2e Space
    wait_for "the text to scroll on" 'row_is 24 " /9a           1 2 2  Class 9 - Ditto" && row_is 25 "$more"'
    row_is 1 "" || fail "row 1 after scrolling on"
    row_is 2 "/DING         Use bell sound (ding.wav)" ||
        fail "line 24 did not start in the cell the erase left"
    row_is 3 " /TAP          Use tapper sound (tap.wav)" || fail "row 3 after scrolling on"

    tm send-keys -t e2e Escape
    expect_clean_end 0
    [[ "$(tm display -p -t e2e '#{pane_title}')" == "PEALWIRE" ]] || fail "pane title"
    # The last line shown and the prompt are blanked; the shell's prompt starts at the left.
    wait_for "the shell prompt" 'row_is 23 "$"'
    row_is 24 "" || fail "the More prompt was not erased"
    ;;

no_colour)
    # NO_COLOR, with any value: the same pages, without colours.
    start_pane 80 25
    for setting in NO_COLOR= NO_COLOR=1; do
        rm -f "$work/status"
        tm send-keys -t e2e "clear" Enter
        run_in_pane "env $setting $bin /?"
        first_page_shown
        row_is 3 " Emulates the British Railways railway signal bell codes used by BR signalmen" ||
            fail "$setting: row 3"
        [[ "$(tm capture-pane -p -e -t e2e)" != *$'\e['* ]] || fail "$setting: colours on the page"
        tm send-keys -t e2e End
        wait_for "the End prompt" 'row_is 1 "$end_prompt"'
        [[ "$(tm capture-pane -p -e -t e2e)" != *$'\e['* ]] || fail "$setting: a coloured prompt"
        tm send-keys -t e2e Escape
        expect_clean_end 0
    done
    ;;

dumb)
    # A dumb terminal shows control sequences as text: it gets none, not a colour, a title, a
    # clear or a question, and the help page comes whole and plain, as into a pipe.
    start_pane 80 25
    tm pipe-pane -t e2e "cat > $work/raw"
    run_in_pane "printf '@@begin\\n'; env TERM=dumb $bin /?; s=\$?; printf '@@end\\n'; (exit \$s)"
    expect_clean_end 0
    tm pipe-pane -t e2e
    raw=$(cat "$work/raw")
    raw=${raw#*@@begin$'\r\n'}
    raw=${raw%%@@end*}
    [[ "$raw" != *[$'\e\a']* ]] || fail "control sequences sent: $(printf '%q' "$raw" | head -c 300)"
    [[ "$(tr -d '\r' <<<"$raw")" == "$(env -u LC_ALL LANG=C.UTF-8 "$bin" /? | cat)" ]] ||
        fail "not the plain help text: $(printf '%q' "$raw" | head -c 300)"
    ;;

control_text)
    # Text from outside that holds control sequences (here one that sets the title) in each
    # line that repeats it: on the terminal each control shows as an escape and does nothing;
    # into a file the bytes go as given.
    evil=$'\e]2;PWNED\a'
    shown='\033]2;PWNED\a'
    printf '%s' "$evil" >"$work/evil"
    mkdir -p "$work/$evil"
    cp "$bin" "$work/$evil/pealwire"
    start_pane 120 25 SDL_AUDIODRIVER=dummy XDG_DATA_HOME=$work/nowhere
    # Each line: the command, as the pane's shell runs it, and the line it must show.
    commands=(
        "$bin /ECHO \"\$(cat $work/evil)2\""
        "$bin /DEBUG \"\$(cat $work/evil)2\""
        "$bin \"/WAV:$work/\$(cat $work/evil)/none/x.wav\" 2"
        "\"$work/\$(cat $work/evil)/pealwire\" 2"
    )
    lines=(
        "${shown}2"
        "DEBUG: play_signal(\"$(dirname "$bin")/ding.wav\",\"${shown}2\")"
        "Error: Can't write WAV file $work/$shown/none/x.wav"
        "Error: Can't find audio file $work/$shown/ding.wav"
    )
    for i in "${!commands[@]}"; do
        rm -f "$work/status"
        clear_pane
        run_in_pane "${commands[$i]}"
        wait_for "the program to end" "[[ -f $work/status ]]"
        screen | grep -qF -- "${lines[$i]}" || fail "${commands[$i]}: not shown as ${lines[$i]}"
        [[ "$(tm display -p -t e2e '#{pane_title}')" != PWNED ]] || fail "${commands[$i]}: the title was set"
        # Into a file: the bytes as given.
        (cd "$work" && env SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$work/nowhere" bash -c "${commands[$i]}" \
            >"$work/file" 2>&1) || true
        grep -qF -- "${lines[$i]//"$shown"/"$evil"}" "$work/file" ||
            fail "${commands[$i]}: into a file '$(cat -v "$work/file")'"
    done
    ;;

interrupt)
    start_pane 80 25
    run_in_pane "$bin"
    first_page_shown
    tm send-keys -t e2e C-c
    expect_clean_end 130
    ;;

signals)
    # Ended from outside while it waits at a More prompt: the mode comes back, and the process
    # ends by the signal itself.
    # Every one of them, not only the usual INT, TERM, HUP and QUIT.
    source "$(dirname "${BASH_SOURCE[0]}")/ending_signals.sh"
    start_pane 80 25
    tm send-keys -t e2e "ulimit -c 0" Enter
    for sig in "${ending_signals[@]}"; do
        rm -f "$work/status" "$work/pid"
        clear_pane
        run_in_pane "sh -c 'echo \$\$ > $work/pid; exec $bin /?'"
        first_page_shown
        kill -"$sig" "$(cat "$work/pid")"
        case_name="signals, ended by $sig" expect_clean_end "$(status_of_signal "$sig")"
    done
    ;;

suspend)
    start_pane 80 25
    run_in_pane "sh -c 'echo \$\$ > $work/pid; exec $bin /?'"
    first_page_shown
    pid=$(cat "$work/pid")
    tm send-keys -t e2e C-z
    wait_for "the shell to take over" 'screen | grep -q Stopped'
    tm send-keys -t e2e "stty -g > $work/stopped" Enter
    wait_for "the mode while stopped" "[[ -s $work/stopped ]]"
    cmp -s "$work/before" "$work/stopped" || fail "terminal left raw while stopped"
    tm send-keys -t e2e fg Enter
    # Back in the foreground and running, the page is drawn again over what the shell wrote,
    # and Page Down works without Enter.
    wait_for "the pager to continue" 'running_in_foreground "$pid"'
    wait_for "the page drawn again" 'row_starts 1 "$title_row" && row_is 24 "$more" && ! screen | grep -q Stopped'
    row_is 22 " Arg Switches:" || fail "the page drawn again, row 22"
    tm send-keys -t e2e PageDown
    wait_for "the pager after fg" 'row_is 1 " /DING         Use bell sound (ding.wav)" && row_is 24 "$more"'
    tm send-keys -t e2e Escape
    expect_clean_end 0
    ;;

odd_keys)
    # Input that is not what it first seems: a string the terminal answers with, Alt with a key
    # that has no Alt code, a UTF-8 character, Ctrl-S. None of them is Esc, each one key.
    start_pane 80 25
    run_in_pane "$bin /?"
    first_page_shown
    tm send-keys -t e2e -H 1b 5d 31 31 3b 72 67 62 3a 30 2f 30 2f 30 07
    sleep 0.3
    if ! row_starts 1 "$title_row" || ! row_is 24 "$more"; then
        fail "a terminal's answer taken as a key"
    fi
    tm send-keys -t e2e M-!
    wait_for "Alt+! to scroll on" 'row_is 24 " /9a           1 2 2  Class 9 - Ditto" && row_is 25 "$more"'
    tm send-keys -t e2e -H c3 a9
    wait_for "é to scroll on" 'row_is 24 "                     Example. 1 1 3, 2 2, 2 2, 2 3 1 (BV + 4 x Cl20 + BV)" && row_is 25 "$more"'
    # With flow control on, Ctrl-S would halt the output instead.
    tm send-keys -t e2e C-s
    wait_for "Ctrl-S to scroll on" 'row_starts 23 " ■ Free to copy" && row_is 25 "$more"'
    # One key, not two: the End prompt waits for its own.
    tm send-keys -t e2e -H c3 a9
    # Its first character stands at the end of the row above.
    shows_end() { screen | sed 's/ *$//' | grep -qxF -e "- End - ESC to Close --"; }
    wait_for "the End prompt" shows_end
    sleep 0.3
    [[ ! -f "$work/status" ]] || fail "the End prompt did not wait"
    shows_end || fail "the End prompt went on by itself"
    tm send-keys -t e2e Escape
    expect_clean_end 0
    ;;

wide)
    # Wider than an 8-bit width holds: taken as 255 wide, the erase leaves nothing of the prompt.
    start_pane 300 25
    run_in_pane "$bin /?"
    first_page_shown
    tm send-keys -t e2e Space
    wait_for "the text to scroll on" 'row_is 25 "$more"'
    # Scrolled off or not, nothing of the first prompt stands.
    ! tm capture-pane -p -S - -t e2e | sed '$d' | grep -q -e PgUp -e ' --$' ||
        fail "a part of the prompt was left"
    # The erase left the cursor in column 255, where line 24 begins.
    row_is 2 "$(printf '%255s' '')/DING         Use bell sound (ding.wav)" || fail "line 24"
    tm send-keys -t e2e Escape
    expect_clean_end 0
    ;;

no_keyboard)
    # Drawn on a terminal, but the process has no controlling terminal to read keys from: the
    # pager ends by itself after the first screen.
    start_pane 80 25
    run_in_pane "setsid -w $bin /? < /dev/null"
    expect_clean_end 0
    # Without a keyboard the terminal cannot report the cursor either: the erase step, with no
    # position to start from, leaves the page as it stands, title bar included.
    # The shell's prompt that follows may scroll the page up by a row.
    page=$(tm capture-pane -p -S - -t e2e | sed 's/ *$//')
    grep -q "^$title_row" <<<"$page" || fail "the title bar was blanked"
    grep -qx " Emulates the British Railways railway signal bell codes used by BR signalmen" <<<"$page" ||
        fail "the first page was not drawn"
    grep -qx " Arg Switches:" <<<"$page" || fail "the first page was not drawn to its foot"
    ;;

probe)
    start_pane 100 30
    run_in_pane "$probe $work/results screen"
    wait_for "the probe's key request" 'row_is 10 "SEND"'
    tm send-keys -t e2e x
    sleep 0.2
    touch "$work/results.sent"
    wait_for "the probe's key reader" 'row_is 12 "KEYS"'
    # Keys one at a time, each read before the next goes in, so none merge.
    expected=(224:81 224:71 0:59 224:134 224:72 224:141 224:119 13 8 27)
    sent=(PageDown Home F1 F12 Up C-Up C-Home Enter BSpace Escape)
    for i in "${!sent[@]}"; do
        tm send-keys -t e2e "${sent[$i]}"
        wait_for "key ${sent[$i]}" "[[ \$(grep -c '^key=' $work/results) -gt $i ]]"
    done
    tm send-keys -t e2e q
    expect_clean_end 0

    declare -A want=(
        [fallback_width]=80 [fallback_height]=24 [fallback_col]=0 [fallback_row]=0
        [width]=100 [height]=30 [ready_after_attr]=0
        [clear_col]=1 [clear_row]=1 [zero_col]=1 [zero_row]=1 [moved_col]=5 [moved_row]=3
        [fill_col]=100 [fill_row]=4 [ready_after_fill]=1
        [info_result]=1 [info_right]=99 [info_bottom]=29 [info_attr]=30
        [info_reserved]=255 [info_size]=100030 [info_cursor]=7006
        [col_with_key_waiting]=5 [key_waiting]=1 [kept_key]=120 [done]=1
    )
    for name in "${!want[@]}"; do
        got=$(sed -n "s/^$name=//p" "$work/results")
        [[ "$got" == "${want[$name]}" ]] || fail "$name is '$got', expected ${want[$name]}"
    done
    got=$(sed -n 's/^key=//p' "$work/results" | tr ' ' ':' | tr '\n' ' ')
    [[ "$got" == "${expected[*]} " ]] || fail "key codes '$got', expected '${expected[*]}'"
    row_is 4 "$(printf '.%.0s' $(seq 1 99))" || fail "fill_to_eol did not stop short of the last column"
    prefix=$(row_coloured 6)
    [[ "$prefix" == *93* && "$prefix" == *44* ]] || fail "attribute 0x1E not bright yellow on blue"
    row_is 8 "ABC" || fail "stdout and direct writes out of order"
    [[ "$(tm display -p -t e2e '#{pane_title}')" == "PROBE" ]] || fail "pane title"
    ;;

*)
    fail "no such case"
    ;;
esac
echo "ok ($case_name)"
