#!/usr/bin/env bash
# Windows program under Wine against the native program:
#   windows_overhead.sh NATIVE_PROGRAM WINDOWS_PROGRAM FAKE_WINMM_DLL EMULATOR...
# 1. Overhead: wall time of `pealwire 1` minus its nominal sleeps (260 + 375 + 100 + 500 ms),
#    median of several runs, for both programs; also a run that rings nothing (start-up alone).
# 2. Schedule: strike times of "/CLOSE" (7 5 5) recorded by the stand-in winmm.dll: the first
#    interval, and every later strike against the nominal schedule counted from the first.
set -euo pipefail
native=$1
windows=$2
fake_winmm=$3
shift 3
emulator=("$@")
runs=${PEALWIRE_BENCH_RUNS:-7}
nominal_ms=1235

now_ns() { date +%s%N; }

# Prints the median, minimum and maximum in ms of (wall time - offset) over $runs runs.
measure() {
  local offset=$1
  shift
  local samples=()
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$(now_ns)
    "$@" >/dev/null 2>&1 || true
    end=$(now_ns)
    samples+=($(((end - start) / 1000 - offset * 1000)))
  done
  printf '%s\n' "${samples[@]}" | sort -n | awk '
    { v[NR] = $1 }
    END { printf "median %7.1f ms   min %7.1f   max %7.1f   (%d runs)\n",
                 v[int((NR + 1) / 2)] / 1000, v[1] / 1000, v[NR] / 1000, NR }'
}

echo "pealwire 1: overhead beyond the nominal ${nominal_ms} ms of sleeps"
if [ -x "$native" ]; then
  printf '  native         %s\n' "$(SDL_AUDIODRIVER=dummy measure $nominal_ms "$native" 1)"
  printf '  native  start  %s\n' "$(SDL_AUDIODRIVER=dummy measure 0 "$native" /ECHO)"
else
  echo "  native         not built ($native); cmake --build --preset default first"
fi
# Wine's server ends a few seconds after its last program: start it again before measuring.
"${emulator[@]}" "$windows" /ECHO >/dev/null 2>&1 || true
printf '  Wine           %s\n' "$(measure $nominal_ms "${emulator[@]}" "$windows" 1)"
printf '  Wine    start  %s\n' "$(measure 0 "${emulator[@]}" "$windows" /ECHO)"
echo "  (start: a run that finds the sound and rings nothing)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$windows" "$fake_winmm" "$(dirname "$windows")/ding.wav" "$work/"
echo "/CLOSE (17 strikes) under Wine, strike times as PlaySoundA saw them"
for ((i = 0; i < 3; i++)); do
  rm -f "$work/strikes.log"
  (cd "$work" && WINEDLLOVERRIDES=winmm=n,b PEALWIRE_FAKE_WINMM_LOG=strikes.log \
    "${emulator[@]}" "$work/$(basename "$windows")" /CLOSE >/dev/null 2>&1) || true
  awk '
    { t[NR] = $1 }
    END {
      if (NR != 17) { printf "  run: %d strikes recorded, expected 17\n", NR; exit }
      # Every strike against the schedule counted from the first, so one late strike shows
      # as late itself rather than making the rest look early.
      due = 0; worst = 0; sum = 0
      for (i = 2; i <= NR; i++) {
        due += (i == 8 || i == 13) ? 635000 : 260000
        late = (t[i] - t[1]) - due; sum += late
        if (late > worst || -late > worst) worst = late < 0 ? -late : late
      }
      printf "  run: first interval %7.3f ms (due 260)   strikes 2-17: mean lateness %6.3f ms, worst %6.3f ms\n",
             (t[2] - t[1]) / 1000, sum / (NR - 1) / 1000, worst / 1000
    }' "$work/strikes.log"
done
