#!/usr/bin/env bash
# End-to-end tests of the help page and the console primitives without a terminal: into a
# pipe or a file, with no controlling terminal, and with an output that cannot be written.
#   console_plain.sh CASE PEALWIRE PROBE
set -euo pipefail

case_name=$1
bin=$2
probe=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL ($case_name): $*" >&2
    exit 1
}

# No controlling terminal, standard input and output not terminals; must end on its own.
detached() { timeout 20 setsid -w "$@" </dev/null; }

check_help_text() {
    local file=$1
    [[ $(wc -l <"$file") -eq 92 ]] || fail "$(wc -l <"$file") lines, expected 92"
    [[ "$(sed -n 1p "$file")" == "           PEALWIRE "* ]] || fail "line 1"
    [[ "$(sed -n 3p "$file")" == " Emulates the British Railways railway signal bell codes used by BR signalmen" ]] ||
        fail "line 3"
    [[ "$(sed -n 62p "$file")" == " /CLOSE        7 5 5  Closing signalbox where there is no block-switch" ]] ||
        fail "line 62"
    [[ -z "$(sed -n 92p "$file")" ]] || fail "line 92 not empty"
    ! grep -q $'\e' "$file" || fail "escape sequences in the plain text"
    ! grep -q -e '-- More' -e '-- End' "$file" || fail "prompts in the plain text"
}

case "$case_name" in
pipe)
    LANG=C.UTF-8 LC_ALL= detached bash -c "\"$bin\" /? | cat > \"$work/out\"; exit \${PIPESTATUS[0]}" ||
        fail "status $?"
    check_help_text "$work/out"
    [[ "$(sed -n 91p "$work/out")" == " ■ "* ]] || fail "the square on a UTF-8 locale"
    LANG=C.UTF-8 detached "$bin" /? | grep -q CLOSE || fail "grep CLOSE"
    ;;
pipe_ascii)
    LC_ALL=C detached "$bin" -h >"$work/out" || fail "status $?"
    check_help_text "$work/out"
    [[ "$(sed -n 91p "$work/out" | head -c 3 | od -An -tx1 | tr -d ' ')" == "20fe20" ]] ||
        fail "the code page's square byte outside UTF-8"
    ;;
no_terminal)
    detached "$bin" >"$work/out" 2>"$work/err" || fail "status $?"
    check_help_text "$work/out"
    [[ ! -s "$work/err" ]] || fail "wrote to standard error: $(cat "$work/err")"
    ;;
order)
    detached "$probe" - order >"$work/out" || fail "status $?"
    [[ "$(cat "$work/out")" == "ABC" ]] || fail "'$(cat "$work/out")'"
    ;;
write_full)
    ! detached "$probe" - write >/dev/full 2>"$work/err" || fail "the write did not fail"
    [[ "$(cat "$work/err")" == "SafeWriteFile:Error:2:GetLastError:28: "* ]] ||
        fail "report '$(cat "$work/err")'"
    ;;
write_closed)
    ! detached "$probe" - write >&- 2>"$work/err" || fail "the write did not fail"
    [[ "$(cat "$work/err")" == "SafeWriteFile:Error:2:GetLastError:9: "* ]] ||
        fail "report '$(cat "$work/err")'"
    ;;
caption)
    detached "$probe" - caption 2>"$work/err"
    [[ "$(cat "$work/err")" == "$(printf 'c%.0s' $(seq 1 256)): "* ]] ||
        fail "caption not cut at 256: '$(cut -c1-300 "$work/err")'"
    ;;
printf_cut)
    detached "$probe" - printf_cut >"$work/out"
    [[ $(wc -c <"$work/out") -eq 10204 ]] || fail "$(wc -c <"$work/out") characters"
    ;;
fill)
    detached "$probe" - fill >"$work/out" 2>"$work/err"
    [[ "$(cat "$work/out")" == "$(printf '%79s' '')" ]] || fail "'$(cat "$work/out")'"
    [[ "$(cat "$work/err")" == "80 24 0" ]] || fail "fallbacks '$(cat "$work/err")'"
    ;;
*)
    fail "no such case"
    ;;
esac
echo "ok ($case_name)"
