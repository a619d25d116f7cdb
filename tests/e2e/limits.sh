#!/usr/bin/env bash
# The real program at the edges of what the system gives it.
#   limits.sh CASE PEALWIRE
set -Eeuo pipefail

case_name=$1
bin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL ($case_name): $*" >&2
    exit 1
}

# No sound device, no user recordings: what is rung comes from beside the program only.
run() { env -u XDG_DATA_HOME HOME="$work/home" SDL_AUDIODRIVER=dummy timeout 20 "$@"; }

# A copy of the program in a folder of its own; a hard link where the file system allows.
place_program() {
    ln "$bin" "$1/pealwire" 2>/dev/null || cp "$bin" "$1/pealwire"
}

expect() {
    local what=$1 want_status=$2 want_out=$3 want_err=$4 status
    status=$(cat "$work/status")
    [[ "$status" == "$want_status" ]] || fail "$what: status $status, expected $want_status"
    [[ "$(cat "$work/out")" == "$want_out" ]] || fail "$what: output '$(cat "$work/out")'"
    [[ "$(cat "$work/err")" == "$want_err" ]] || fail "$what: errors '$(cat "$work/err")'"
}

case "$case_name" in
long_program_path)
    # Deeper than the kernel can name: readlink of the program's own path fails.
    part=$(printf 'p%.0s' $(seq 1 200))
    cd "$work"
    for _ in $(seq 1 21); do
        mkdir "$part"
        cd "$part"
    done
    place_program .
    # A sound in the current folder must not be taken for the program's own.
    cp "$(dirname "$bin")/ding.wav" .
    status=0
    run ./pealwire 2 >"$work/out" 2>"$work/err" || status=$?
    echo "$status" >"$work/status"
    # A sanitizer build's runtime finds it cannot name the program either, and says so.
    sed -i '/^==[0-9]*==WARNING: reading executable name failed/d' "$work/err"
    cd "$work"
    expect "a program path of $((21 * 201)) characters" 2 \
        "Error: The program's own path is too long" ""
    ;;
pattern_folder)
    # The program's folder is named like a pattern that matches a sibling with a sound.
    mkdir -p "$work/bells"
    cp "$(dirname "$bin")/ding.wav" "$work/bells/"
    for folder in 'bell*' 'bell?' 'b*s'; do
        mkdir "$work/$folder"
        place_program "$work/$folder"
        status=0
        run "$work/$folder/pealwire" 2 >"$work/out" 2>"$work/err" || status=$?
        echo "$status" >"$work/status"
        expect "$folder" 2 "Error: Can't find audio file $work/$folder/ding.wav" ""
        rm -rf "${work:?}/$folder"
    done
    ;;
no_proc)
    # A small container without /proc: the program finds itself from the path it was started
    # by, rings the installed tree's sound, and never the one planted in the current folder.
    # Made in a mount namespace of its own, which needs root.
    if ! unshare -m true 2>/dev/null; then
        echo "skipped ($case_name): no mount namespace may be made here (it needs root)"
        exit 77
    fi
    # A sanitizer build's runtime needs /proc for its leak check at the end. ldd's list is read
    # whole: grep -q would leave while ldd still writes, and pipefail would take its SIGPIPE.
    if [[ "$(ldd "$bin" 2>/dev/null)" == *libasan* ]]; then
        echo "skipped ($case_name): a sanitizer build's runtime needs /proc"
        exit 77
    fi
    mkdir -p "$work/tree/bin" "$work/tree/share/pealwire" "$work/here" "$work/home"
    place_program "$work/tree/bin"
    cp "$(dirname "$bin")/ding.wav" "$work/tree/share/pealwire/"
    cp "$(dirname "$bin")/ding.wav" "$work/here/ding.wav"
    cp "$(dirname "$bin")/ding.wav" "$work/here/DING.WAV"
    cd "$work/here"
    for start in "$work/tree/bin/pealwire" ../tree/bin/pealwire; do
        status=0
        run unshare -m sh -c 'umount -l /proc && exec "$@"' _ "$start" /DEBUG /ECHO 2 \
            >"$work/out" 2>"$work/err" || status=$?
        [[ "$status" == 0 ]] || fail "started as $start: status $status, '$(cat "$work/err")'"
        [[ "$(head -n 1 "$work/out")" == "DEBUG: Bell WAV file is [$work/tree/share/pealwire/ding.wav]" ]] ||
            fail "started as $start: $(cat "$work/out")"
        ! grep -q "$work/here" "$work/out" "$work/err" || fail "started as $start: the current folder"
    done
    ;;
stdout_full | stdout_closed)
    # Output that cannot be written is reported, and the run fails.
    unwritable() {
        if [[ "$case_name" == stdout_full ]]; then "$@" >/dev/full; else "$@" >&-; fi
    }
    for args in "/?" "-h" "/ECHO 1" "/DEBUG" "/LIST" "7 5 5 1 1 1" "/WAV:- 1"; do
        read -r -a argv <<<"$args"
        status=0
        unwritable run "$bin" "${argv[@]}" 2>"$work/err" || status=$?
        [[ "$status" == 2 ]] || fail "$args: status $status"
        report="Error: Can't write to standard output"
        case "$args" in
        /LIST) report="Error: Can't write the list of codes" ;;
        /WAV:-*) report="Error: Can't write WAV file -*" ;;
        esac
        # shellcheck disable=SC2053
        [[ "$(cat "$work/err")" == $report ]] || fail "$args: errors '$(cat "$work/err")'"
    done
    # Nothing written, nothing lost: a quiet ring ends well.
    status=0
    unwritable run "$bin" 1 2>"$work/err" || status=$?
    [[ "$status" == 0 && ! -s "$work/err" ]] || fail "a quiet ring: status $status, '$(cat "$work/err")'"
    ;;
stdout_pipe)
    # A reader that goes away ends the program as any other: by SIGPIPE, or quietly where that
    # is ignored. Nothing on standard error either way.
    statuses=$(run bash -c "\"$bin\" /? 2>\"$work/err\" | true; echo \${PIPESTATUS[0]}")
    [[ "$statuses" == 0 || "$statuses" == 141 ]] || fail "status $statuses"
    [[ ! -s "$work/err" ]] || fail "errors '$(cat "$work/err")'"
    statuses=$(run bash -c "trap '' PIPE; \"$bin\" /? 2>\"$work/err\" | true; echo \${PIPESTATUS[0]}")
    [[ "$statuses" == 0 ]] || fail "with SIGPIPE ignored: status $statuses"
    [[ ! -s "$work/err" ]] || fail "with SIGPIPE ignored: errors '$(cat "$work/err")'"
    ;;
*)
    fail "no such case"
    ;;
esac
echo "ok ($case_name)"
