#!/usr/bin/env bash
# The whole path against the peer clients, in one interleaved run of the shared
# POP3 benchmark harness: every rep runs each client once on every row, so the
# machine's noise falls on all of them alike.  Prints the median table, then
# the system calls per message of one 200-message run of each client under
# strace (syncs counted apart).
#
#   bench/peer_table.sh [--reps N] [--harness DIR] [--clients "mpop ours ours-dist"]
#                       [--rows "1000x4k:plain ..."] [--no-syscalls]
#
# The harness (default ../shared/bench, or QB_BENCH_HARNESS) must be set up
# once with its setup.sh; the project must be built (build/bin).  Run from the
# project's root.  Raw figures: $POPBENCH_TMP/results/peer-STAMP.tsv.
set -euo pipefail
HARNESS=${QB_BENCH_HARNESS:-../shared/bench}
REPS=3
CLIENTS="mpop ours ours-dist"
ROWS="1000x4k:plain 1000x4k:tls 10000x2k:plain 100x1m:plain 20x10m:plain 20x10m:tls tiny:plain"
SYSCALLS=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --reps) REPS=$2; shift ;;
    --harness) HARNESS=$2; shift ;;
    --clients) CLIENTS=$2; shift ;;
    --rows) ROWS=$2; shift ;;
    --no-syscalls) SYSCALLS=0 ;;
    *) sed -n '2,13p' "$0"; exit 2 ;;
  esac
  shift
done
HARNESS=$(cd "$HARNESS" && pwd)
source "$HARNESS/env.sh"
STAMP=$(date +%Y%m%d-%H%M%S)
mkdir -p "$BENCH_RESULTS"
export BENCH_RAW=$BENCH_RESULTS/peer-$STAMP.tsv

# One server for the whole run, stopped again by the PID it recorded.
STARTED=0
if ! [[ -s $POPBENCH_TMP/dovecot/popbench.pid ]] ||
  ! kill -0 "$(cat "$POPBENCH_TMP/dovecot/popbench.pid")" 2>/dev/null; then
  "$HARNESS/dovecot-start.sh" >/dev/null
  STARTED=1
fi
stop_server() { [[ $STARTED == 1 ]] && "$HARNESS/dovecot-stop.sh" >/dev/null || true; }
trap stop_server EXIT

for rep in $(seq 1 "$REPS"); do
  for row in $ROWS; do
    scen=${row%%:*} proto=${row#*:}
    for client in $CLIENTS; do
      flags=(--reps 1 --quiet)
      [[ $proto == tls ]] && flags+=(--tls)
      echo "rep $rep/$REPS: $scen $proto $client" >&2
      "$HARNESS/run.sh" "$scen" "$client" "${flags[@]}" >/dev/null || echo "  failed" >&2
    done
  done
done
echo "== medians of $REPS interleaved reps ($BENCH_RAW)"
python3 "$HARNESS/report.py" --raw "$BENCH_RAW" --md

[[ $SYSCALLS == 1 ]] || exit 0
echo
echo "== system calls per message, 200 x 4 KiB plain, one run each under strace -f -c"
printf '| client | syncs | of them fsync | fdatasync | openat | unlink | rename |\n|---|---|---|---|---|---|---|\n'
trace_dir=$POPBENCH_TMP/strace
mkdir -p "$trace_dir" && chmod 1777 "$trace_dir"
for client in $CLIENTS; do
  out=$trace_dir/$client-$STAMP.txt
  BENCH_RAW=$BENCH_RESULTS/peer-strace-$STAMP.tsv BENCH_WRAP="strace -f -c -o $out" \
    "$HARNESS/run.sh" 200x4k "$client" --reps 1 --quiet >/dev/null || true
  awk -v c="$client" '
    $NF ~ /^(fsync|fdatasync|syncfs|sync_file_range|msync|openat|unlink|unlinkat|rename|renameat|renameat2)$/ { n[$NF] += $4 }
    END {
      s = n["fsync"] + n["fdatasync"] + n["syncfs"] + n["sync_file_range"] + n["msync"]
      printf "| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", c, s / 200, n["fsync"] / 200,
        n["fdatasync"] / 200, n["openat"] / 200, (n["unlink"] + n["unlinkat"]) / 200,
        (n["rename"] + n["renameat"] + n["renameat2"]) / 200 }' "$out"
done
