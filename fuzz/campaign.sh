#!/usr/bin/env bash
# Runs the libFuzzer programs of a fuzzing build one after the other, each for
# the same number of seconds from its committed corpus, and prints one line per
# target: executions, executions per second, coverage, crashes.
#
#   fuzz/campaign.sh BUILD_DIR SECONDS [TARGET...]
#
# With FUZZ_RUNS=N in the environment a target also stops once it has run N
# inputs (whichever of the two limits comes first).
#
# A target's new inputs go to BUILD_DIR/fuzz-work/<target>/corpus (kept for
# `make fuzz-merge`), its log to BUILD_DIR/fuzz-work/<target>/log. A crash,
# leak or timeout input is copied to fuzz/regressions/<target>/, which the
# corpus test replays from then on; the target then carries on for the rest of
# its time. Per-target libFuzzer flags come from fuzz/options/<target>.options,
# dictionaries from fuzz/dict/<target>.dict.
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS [TARGET...]" >&2
  exit 2
fi
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/fuzz/*_fuzz; do
    [ -x "$exe" ] && targets+=("$(basename "$exe")")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "campaign: no fuzz programs in $build/fuzz (build the fuzz_targets target)" >&2
  exit 1
fi

# Leaks are findings too; the suppressions are those of the sanitizer tests.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/../tests/sanitizers/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# Last value of a libFuzzer status field ("cov: 123") in a log.
last_field() { grep -o "$1: [0-9]*" "$2" | tail -n 1 | awk '{print $2}'; }

format='%-28s %8s %12s %9s %15s %9s %7s %8s\n'
printf "$format" target seconds executions exec/s "coverage" features corpus crashes
failed=0
for target in "${targets[@]}"; do
  exe=$build/fuzz/$target
  if [ ! -x "$exe" ]; then
    echo "campaign: $exe is missing" >&2
    failed=1
    continue
  fi
  work=$build/fuzz-work/$target
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  : >"$work/log"
  flags=(-print_final_stats=1 "-artifact_prefix=$work/artifacts/")
  if [ -f "$here/options/$target.options" ]; then
    while read -r flag; do
      [ -n "$flag" ] && [ "${flag:0:1}" != "#" ] && flags+=("$flag")
    done <"$here/options/$target.options"
  fi
  [ -f "$here/dict/$target.dict" ] && flags+=("-dict=$here/dict/$target.dict")
  seeds=()
  for dir in "$here/corpus/$target" "$here/regressions/$target"; do
    [ -d "$dir" ] && seeds+=("$dir")
  done

  executions=0
  crashes=0
  started=$(date +%s)
  remaining=$seconds
  while [ "$remaining" -gt 0 ]; do
    run_log=$work/run.log
    limits=("-max_total_time=$remaining")
    if [ -n "${FUZZ_RUNS:-}" ]; then
      [ "$executions" -lt "$FUZZ_RUNS" ] || break
      limits+=("-runs=$((FUZZ_RUNS - executions))")
    fi
    nice -n 19 "$exe" "${flags[@]}" "${limits[@]}" "$work/corpus" "${seeds[@]}" \
      >"$run_log" 2>&1
    cat "$run_log" >>"$work/log"
    runs=$(last_field stat::number_of_executed_units "$run_log")
    executions=$((executions + ${runs:-0}))
    found=0
    for artifact in "$work"/artifacts/*; do
      [ -f "$artifact" ] || continue
      mkdir -p "$here/regressions/$target"
      kept=$here/regressions/$target/$(basename "$artifact")
      if [ -f "$kept" ]; then
        echo "campaign: $target still fails on $kept" >&2
        remaining=0
      fi
      mv "$artifact" "$kept"
      echo "campaign: $target: new failing input $kept" >&2
      crashes=$((crashes + 1))
      found=1
    done
    if [ $found -eq 0 ]; then
      # LeakSanitizer's check at exit (targets whose handles outlive an
      # input look for leaks only there) leaves no input behind.
      if grep -q "ERROR: LeakSanitizer" "$run_log"; then
        echo "campaign: $target leaked by the end of its run; see $work/log" >&2
        crashes=$((crashes + 1))
      elif ! grep -q "^Done [0-9]* runs" "$run_log"; then
        echo "campaign: $target stopped without a result; see $work/log" >&2
        failed=1
      fi
      break
    fi
    now=$(date +%s)
    remaining=$((seconds - (now - started)))
  done
  elapsed=$(($(date +%s) - started))
  [ "$elapsed" -gt 0 ] || elapsed=1
  [ $crashes -eq 0 ] || failed=1

  edges=$(last_field cov "$work/log")
  features=$(last_field ft "$work/log")
  corpus=$(grep -o 'corp: [0-9]*' "$work/log" | tail -n 1 | awk '{print $2}')
  # Edges the instrumentation knows of in the program: the reachable maximum.
  counters=$(grep -o 'Loaded 1 modules *([0-9]* inline 8-bit counters)' "$work/log" | head -n 1 |
    grep -o '([0-9]*' | tr -d '(')
  printf "$format" "$target" "$elapsed" "$executions" "$((executions / elapsed))" \
    "${edges:-?}/${counters:-?}" "${features:-?}" "${corpus:-?}" "$crashes"
done
exit $failed
