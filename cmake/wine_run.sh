#!/bin/sh
# Runs a Windows program under Wine, quietly and without a display:
#   wine_run.sh PREFIX_DIR WINE_LOADER PROGRAM [ARGS...]
# The prefix is private to the build and set up once on first use; concurrent first uses wait
# for each other, and the set-up asks nothing (no Mono or Gecko installers, no dialogs).
set -eu
prefix=$1
loader=$2
shift 2

export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export DISPLAY=
# No Mono or Gecko. No audio drivers either, unless asked for: without a sound card the ALSA
# driver fills stderr with complaints; without drivers every strike is silent and quiet.
overrides="mscoree,mshtml="
[ "${PEALWIRE_WINE_SOUND:-0}" = 1 ] || overrides="$overrides;winealsa.drv,winepulse.drv,wineoss.drv="
# A caller's own overrides come last, so a test can still swap in a DLL.
export WINEDLLOVERRIDES="$overrides${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
unset WAYLAND_DISPLAY 2>/dev/null || true

server="$(dirname "$loader")/wineserver"
[ -x "$server" ] || server=wineserver

if [ ! -f "$prefix/.pealwire_ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.pealwire_ready" ]; then
      "$loader" wineboot --init </dev/null >/dev/null 2>&1 || true
      # Wait until the first server has written the registry and gone.
      "$server" -w </dev/null >/dev/null 2>&1 || true
      [ -f "$prefix/system.reg" ] || { echo "wine_run.sh: could not set up $prefix" >&2; exit 1; }
      touch "$prefix/.pealwire_ready"
    fi
  ) 9>"$prefix.lock"
fi

# A server that lingers between programs: Wine's own ends 3 s after its last program, and one
# that starts just then is cut off ("recvmsg: Connection reset by peer"). Its output goes
# nowhere, so nobody waits for it; a second start finds it running and ends at once.
"$server" -p30 </dev/null >/dev/null 2>&1 || true

# Wine starts its server and system processes from the first program that needs them, and they
# inherit that program's standard output and error and outlive it. Whoever reads those to their
# end (CTest) would then wait for every later program too. So unless the output is a terminal,
# the program writes into files, passed on once it has ended. A caller that gives it files of
# its own to write into, to read while it runs, asks for that with PEALWIRE_WINE_EXEC=1.
{ [ -t 1 ] || [ "${PEALWIRE_WINE_EXEC:-0}" = 1 ]; } && exec "$loader" "$@"
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
"$loader" "$@" >"$out" 2>"$err" || status=$?
cat "$out"
cat "$err" >&2
exit $status
