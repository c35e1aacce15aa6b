#!/usr/bin/env bash
# Runs a command under Wine with windows on a private X display: Xvfb on a
# display number it picks itself (one that is free), a Wine prefix of the
# caller's choosing (a prefix's programs share one display), and afterwards
# waits for that prefix's Wine server to end and stops the X server by its
# process id.  The exit status is the command's.
#
#   with_display.sh PREFIX COMMAND [ARGS...]
set -euo pipefail
prefix="$1"
shift
work="$(mktemp -d /tmp/qb-display-XXXXXX)"
xvfb_pid=""
cleanup() {
  # The prefix's server ends a few seconds after its last program; bounded,
  # and then ended, so that no program of this run outlives its display.
  if [ -n "${WINEPREFIX:-}" ]; then
    timeout 60 wineserver -w 2>/dev/null || wineserver -k 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd: the server takes the first free number and writes it there.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -nolisten unix 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
export WINEPREFIX="$prefix"
status=0
"$@" || status=$?
exit "$status"
