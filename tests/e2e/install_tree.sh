#!/usr/bin/env bash
# An installed tree, as `cmake --install` lays it out, run from wherever it is put: the program
# finds its sounds in ../share/pealwire, and the user's own recordings before them.
#   install_tree.sh BUILD_DIR
set -Eeuo pipefail

build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in bin/pealwire share/pealwire/ding.wav share/pealwire/Ding.WAV share/pealwire/Tap.WAV \
            share/pealwire/Clack.WAV share/pealwire/line1.wav share/pealwire/line2.wav \
            share/pealwire/line3.wav share/pealwire/line4.wav share/pealwire/codes.example.tsv \
            share/pealwire/line.example.txt \
            share/bash-completion/completions/pealwire \
            share/zsh/site-functions/_pealwire; do
    [[ -f "$work/prefix/$file" ]] || fail "no $file in the installed tree"
done
ls "$work/prefix/share/man/man1/pealwire.1"* >/dev/null || fail "no man page in the installed tree"
# Moved elsewhere, the tree still works.
mv "$work/prefix" "$work/moved"
tree=$work/moved

# The sound file the program would ring, from its first line under /DEBUG.
rung() {
    local out
    out=$(env -u XDG_DATA_HOME SDL_AUDIODRIVER=dummy "$@" 2>/dev/null)
    out=${out%%$'\n'*}
    out=${out#"DEBUG: Bell WAV file is ["}
    echo "${out%]}"
}

mkdir -p "$work/home/.local/share/pealwire" "$work/data/pealwire"
cp "$tree/share/pealwire/Tap.WAV" "$work/home/.local/share/pealwire/Tap.WAV"
cp "$tree/share/pealwire/Tap.WAV" "$work/data/pealwire/tap.wav"
# Each line: environment, switch, the file expected.
cases=(
    "HOME=$work/nohome|/DING|$tree/share/pealwire/Ding.WAV"
    "HOME=$work/home|/TAP|$work/home/.local/share/pealwire/Tap.WAV"
    "HOME=$work/home|/CLACK|$tree/share/pealwire/Clack.WAV"
    "HOME=$work/home XDG_DATA_HOME=$work/data|/TAP|$work/data/pealwire/tap.wav"
    # A relative XDG_DATA_HOME is no folder: the home's serves.
    "HOME=$work/home XDG_DATA_HOME=data|/TAP|$work/home/.local/share/pealwire/Tap.WAV"
)
for c in "${cases[@]}"; do
    IFS='|' read -r environment switch expected <<<"$c"
    # shellcheck disable=SC2086
    got=$(cd "$work" && rung $environment "$tree/bin/pealwire" /DEBUG "$switch" 1)
    [[ "$got" == "$expected" ]] || fail "[$environment $switch] rang $got, expected $expected"
done

# The example line reads as a line file: a box that is none of its boxes is the only fault.
example=$tree/share/pealwire/line.example.txt
status=0
out=$(env -u PEALWIRE_BROKER "$tree/bin/pealwire" /BROKER:127.0.0.1:1 /BOX:Nowhere \
      "/LINE:$example" /SIGNALMAN 2>&1) || status=$?
[[ $status == 2 && "$out" == "Error: The box Nowhere is not on the line of $example" ]] ||
    fail "the example line: status $status, '$out'"

# Nowhere: the error names the place beside the program.
rm "$tree/share/pealwire/ding.wav" "$tree/share/pealwire/Ding.WAV"
status=0
out=$(env HOME="$work/nohome" "$tree/bin/pealwire" 1) || status=$?
[[ $status == 2 && "$out" == "Error: Can't find audio file $tree/bin/ding.wav" ]] ||
    fail "missing sound: status $status, '$out'"
