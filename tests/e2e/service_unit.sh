#!/usr/bin/env bash
# The README's systemd unit for a box, as systemd itself reads it: no key it would ignore or
# refuse, and a box that died started again after a pause, so a box up before its network or its
# broker never runs into the start limit.
set -euo pipefail
readme=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unit=$work/pealwire-exeter.service
# The first ini block after the unit's own name; ExecStart must name a program that is there.
awk '/pealwire-exeter.service/ {seen = 1} seen && /^```ini/ {inside = 1; next}
     inside && /^```/ {exit} inside {print}' "$readme" |
  sed "s#^ExecStart=/usr/bin/pealwire#ExecStart=$program#" >"$unit"
grep -q '^ExecStart=' "$unit" || { echo "no unit found in $readme"; exit 1; }
grep -qx 'Restart=on-failure' "$unit" || { echo "the unit does not restart a box that died"; exit 1; }
grep -q '^RestartSec=[1-9]' "$unit" || { echo "the unit restarts a box at once, no pause"; exit 1; }
said=$(systemd-analyze verify "$unit" 2>&1) || { echo "$said"; exit 1; }
# It warns and still succeeds: anything it says is a fault of the unit.
if [ -n "$said" ]; then
  echo "$said"
  exit 1
fi
