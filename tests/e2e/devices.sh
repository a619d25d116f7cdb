#!/usr/bin/env bash
# /DEVICES and /DEVICE: with SDL's dummy and disk drivers: the list, a device opened by its
# name or a part of it, and a name that matches nothing.
#   devices.sh PROGRAM
set -Eeuo pipefail

program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Each line: driver, arguments (separated by ';'), status, standard output, standard error.
cases=(
    "dummy|/DEVICES|0|System audio output device|"
    "disk|-devices|0|System audio output device|"
    "dummy|/DEVICE:system;1|0||"
    "dummy|/DEVICE:SYSTEM AUDIO OUTPUT DEVICE;1|0||"
    "dummy|/DEVICE:speaker;1|2||Error: No sound device is named like \"speaker\""
    "disk|/DEVICE:nothing;1|2||Error: No sound device is named like \"nothing\""
    # Nothing rung, no device looked for.
    "dummy|/DEVICE:nothing|0||"
)
for c in "${cases[@]}"; do
    IFS='|' read -r driver args status out err <<<"$c"
    got_status=0
    IFS=';' read -r -a words <<<"$args"
    got_out=$(env SDL_AUDIODRIVER="$driver" SDL_DISKAUDIOFILE="$work/out.raw" \
        SDL_DISKAUDIODELAY=0 HOME="$work" "$program" "${words[@]}" 2>"$work/err") ||
        got_status=$?
    got_err=$(<"$work/err")
    [[ $got_status == "$status" ]] || fail "[$driver $args] status $got_status, expected $status"
    [[ "$got_out" == "$out" ]] || fail "[$driver $args] printed '$got_out', expected '$out'"
    [[ "$got_err" == "$err" ]] || fail "[$driver $args] said '$got_err', expected '$err'"
done

# The disk driver's device by name: the strike reaches its file.
rm -f "$work/out.raw"
# At the driver's own pace, which is about the real time's: unpaced it would write the output
# faster than the strike is placed.
env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/out.raw" HOME="$work" \
    "$program" /DEVICE:output 1 2>/dev/null
[[ -s "$work/out.raw" ]] || fail "the disk device opened by name wrote nothing"
[[ $(tr -d "\\0" <"$work/out.raw" | wc -c) -gt 0 ]] || fail "the disk device's file is silent"
