# Builds the fuzz targets as libFuzzer programs (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, starting from
# its corpus in fuzz/corpus/.  Sourced by scripts/test after setup.sh.
#
# QB_FUZZ_SECONDS  time per target (default 25); 0 skips the fuzzing
# QB_FUZZ_KEEP     a directory: new inputs found are kept there, one folder
#                  per target, to be added to the corpora by hand

qb_fuzz_all() {
  local seconds="${QB_FUZZ_SECONDS:-25}"
  if [ "$seconds" = 0 ]; then
    echo "fuzzing skipped (QB_FUZZ_SECONDS=0)"
    return 0
  fi
  if ! command -v clang++ >/dev/null 2>&1; then
    echo "error: clang++ is missing; the fuzz targets need it" >&2
    return 1
  fi
  CC=clang CXX=clang++ qb_configure build-fuzz -DQB_FUZZ=ON -DQB_SANITIZE="address;undefined" \
    -DQB_BENCH=OFF
  local targets=() t
  for t in "$QB_ROOT"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$t" .cpp)"); done
  qb_build build-fuzz "${targets[@]}"

  local work
  work="$(mktemp -d /tmp/qb-fuzz-XXXXXX)"
  say "Fuzzing ${#targets[@]} targets for ${seconds}s each"
  local running=0 failed=()
  for t in "${targets[@]}"; do
    mkdir -p "$work/$t/corpus"
    cp -r "$QB_ROOT/fuzz/corpus/$t/." "$work/$t/corpus/" 2>/dev/null || true
    local dict=()
    [ -f "$QB_ROOT/fuzz/$t.dict" ] && dict=(-dict="$QB_ROOT/fuzz/$t.dict")
    (
      cd "$work/$t" || exit 1
      ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        "$QB_ROOT/build-fuzz/bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/$t/" "${dict[@]}" corpus >log 2>&1
      echo $? >rc
    ) &
    running=$((running + 1))
    if [ "$running" -ge "$QB_JOBS" ]; then
      wait -n || true
      running=$((running - 1))
    fi
  done
  wait
  for t in "${targets[@]}"; do
    if [ "$(cat "$work/$t/rc" 2>/dev/null)" != 0 ]; then failed+=("$t"); fi
  done
  for t in "${targets[@]}"; do
    local runs rate
    runs="$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$work/$t/log")"
    rate="$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+).*/\1/p' "$work/$t/log")"
    printf '  %-24s %10s inputs  %7s/s\n' "$t" "${runs:-?}" "${rate:-?}"
  done
  if [ -n "${QB_FUZZ_KEEP:-}" ]; then
    for t in "${targets[@]}"; do
      mkdir -p "$QB_FUZZ_KEEP/$t" && cp -r "$work/$t/corpus/." "$QB_FUZZ_KEEP/$t/"
    done
  fi
  if [ ${#failed[@]} -gt 0 ]; then
    for t in "${failed[@]}"; do
      echo "error: fuzz target $t failed; its log and the input that broke it:" >&2
      grep -a -E 'invariant broken|ERROR|SUMMARY|Test unit written' "$work/$t/log" | head -n 8 >&2
      ls "$work/$t"/crash-* "$work/$t"/leak-* "$work/$t"/timeout-* "$work/$t"/oom-* 2>/dev/null >&2 || true
    done
    echo "(kept in $work)" >&2
    return 1
  fi
  rm -rf "$work"
  return 0
}
