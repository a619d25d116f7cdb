#!/usr/bin/env bash
# The rhythm on a real audio server: a private PulseAudio with only a null sink, whose monitor
# is recorded while the program rings each code; every strike is found to the sample.
#   pulse_rhythm.sh PEALWIRE ONSET_DEVIATION [RUNS_PER_CODE]
# Needs the pulseaudio and pulseaudio-utils packages. Run by hand, not in CI: it prints figures.
# The server keeps every file in a temporary folder and never sees the session bus, so a
# desktop's own sound server is left alone; it is stopped on every way out.
set -euo pipefail
program=$1
onset_deviation=$2
runs=${3:-5}

for tool in pulseaudio parec pactl; do
  if ! command -v "$tool" >/dev/null; then
    echo "pulse_rhythm: $tool not found (Debian packages pulseaudio, pulseaudio-utils)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
server_pid=""
recorder_pid=""
stop() {
  [ -n "$recorder_pid" ] && kill "$recorder_pid" 2>/dev/null && wait "$recorder_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/home" "$work/runtime" "$work/state"
# Clients (the program, parec, pactl) find this server only, and never start one of their own.
export PULSE_SERVER="unix:$work/native"
export PULSE_CLIENTCONFIG="$work/client.conf"
export PULSE_COOKIE="$work/cookie"
echo "autospawn = no" >"$PULSE_CLIENTCONFIG"
# No modules beyond the socket and the sink: nothing that looks for hardware. The sink mixes
# in the program's own format, so the samples reach the monitor unchanged.
cat >"$work/server.pa" <<EOF
load-module module-native-protocol-unix socket=$work/native auth-anonymous=1 auth-cookie-enabled=0 auth-cookie=$work/cookie
load-module module-null-sink sink_name=bench format=float32le rate=48000 channels=2
set-default-sink bench
EOF
HOME="$work/home" PULSE_RUNTIME_PATH="$work/runtime" PULSE_STATE_PATH="$work/state" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" DISPLAY="" \
  pulseaudio -n --file="$work/server.pa" --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no --log-target="file:$work/server.log" </dev/null &
server_pid=$!
for ((i = 0; i < 50; i++)); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
  echo "pulse_rhythm: the PulseAudio server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi

# Label and arguments, then the tempo and groups the schedule is counted by.
codes=(
  "16|260 75 16"
  "7 5 5|260 75 7 5 5"
  "2 1 /SARCASTIC|460 150 2 1"
  "1 3 1 2|260 75 1 3 1 2"
  "/TAP 3 3|260 75 3 3"
  "/CLACK /slow 4|460 150 4"
)

echo "Load average at start: $(cat /proc/loadavg)"
echo "$(pulseaudio --version), null sink at 48 kHz float stereo, its monitor recorded by parec"
echo "Strike onsets against the schedule, from the first onset ($runs runs each)"
results="$work/results"
: >"$results"
for entry in "${codes[@]}"; do
  label=${entry%%|*}
  read -ra args <<<"$label"
  read -ra schedule <<<"${entry#*|}"
  for ((r = 1; r <= runs; r++)); do
    raw="$work/run.raw"
    rm -f "$raw"
    parec --device=bench.monitor --rate=48000 --channels=2 --format=float32ne --raw \
      --latency-msec=10 "$raw" &
    recorder_pid=$!
    # parec takes a while to connect: the program starts once the monitor's silence is
    # coming in, so its first strike is recorded whole.
    for ((i = 0; i < 100; i++)); do
      [ -s "$raw" ] && break
      sleep 0.05
    done
    status=0
    SDL_AUDIODRIVER=pulseaudio "$program" "${args[@]}" >/dev/null 2>&1 </dev/null || status=$?
    # The last audio still has the server's latency to come through the monitor.
    sleep 0.3
    kill -INT "$recorder_pid"
    wait "$recorder_pid" || true
    recorder_pid=""
    echo "$label|$r|$status|$("$onset_deviation" "$raw" "${schedule[@]}")" >>"$results"
  done
done

awk -F'|' '
  function report() {
    if (label == "") return
    if (count > 0) printf "  %-16s %8d %12.3f %12.3f %10d %10d\n", label, strikes, largest, sum / count, over, bad
    else printf "  %-16s %8d %12s %12s %10d %10d\n", label, strikes, "-", "-", over, bad
  }
  BEGIN {
    printf "  %-16s %8s %12s %12s %10s %10s\n", "code", "strikes", "largest ms", "mean ms", "runs >0.5", "underruns"
  }
  $1 != label { report(); label = $1; largest = 0; sum = 0; count = 0; over = 0; bad = 0 }
  {
    split($4, f, " ")  # strikes N found M cut C largest X mean Y
    strikes = f[2]
    if ($3 != 0) printf "  %-16s run %d: exit status %d\n", $1, $2, $3
    if (f[4] != f[2] || f[6] > 0) {
      printf "  %-16s run %d: %d of %d strikes found, %d cut\n", $1, $2, f[4], f[2], f[6]
      bad++; total_bad++
    }
    if (f[8] != "-") {
      if (f[8] + 0 > largest) largest = f[8] + 0
      if (f[8] + 0 > worst) worst = f[8] + 0
      if (f[8] + 0 > 0.5) { over++; total_over++ }
      sum += f[10] * f[2]; count += f[2]
    }
    runs++
  }
  END {
    report()
    printf "  all %d runs: largest %.3f ms; %d runs with a strike over 0.5 ms; %d with a missing or cut strike\n", runs, worst, total_over, total_bad
  }' "$results"
echo "  largest of each run, ms: $(awk -F'|' '{ split($4, f, " "); print f[8] }' "$results" |
  sort -n | tr '\n' ' ')"
echo "Load average at end: $(cat /proc/loadavg)"
