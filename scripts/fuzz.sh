#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a bounded time
# (FUZZ_SECONDS, default 60) on its seeds: the files in fuzz/corpus/<name>/ and what its
# seed generator (seeds_<name>) writes. A crash, sanitizer report, leak, out-of-memory or
# timeout fails the script; the input that caused it is left in build-fuzz/findings/.
#
#   scripts/fuzz.sh                                  every target, 60 s each (CI)
#   FUZZ_SECONDS=3600 scripts/fuzz.sh control_file   one target, an hour, by hand
#
# By hand the corpus in build-fuzz/corpus/fuzz_<name>/ grows from run to run; a finding is
# replayed with: build-fuzz/fuzz/fuzz_<name> build-fuzz/findings/fuzz_<name>-crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSETUP_FUZZ=ON -DSETUP_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"

# The targets fuzz/ defines: fuzz_<name> for each fuzz/fuzz_<name>.cpp (fuzz_prefix.cpp is
# their shared helper) and fuzz_unpack. A target asked for or defined and not built fails
# the run, so that a run with nothing fuzzed never reads as clean.
expected=(unpack)
for source in fuzz/fuzz_*.cpp; do
  short=$(basename "$source" .cpp)
  short=${short#fuzz_}
  [ "$short" = prefix ] || expected+=("$short")
done
wanted=("${expected[@]}")
[ $# -gt 0 ] && wanted=("$@")

mkdir -p build-fuzz/findings
failed=()
for short in "${wanted[@]}"; do
  name=fuzz_$short
  target=build-fuzz/fuzz/$name
  if [ ! -x "$target" ]; then
    if [[ " ${expected[*]} " == *" $short "* ]]; then
      echo "$name was not built" >&2
    else
      echo "no fuzz target $short (the targets: ${expected[*]})" >&2
    fi
    failed+=("$name")
    continue
  fi
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  if [ -d "fuzz/corpus/$short" ]; then cp -n "fuzz/corpus/$short"/* "$corpus"/ 2>/dev/null || true; fi
  seeds=build-fuzz/fuzz/seeds_$short
  if [ -x "$seeds" ]; then "$seeds" "$corpus"; fi
  log=build-fuzz/$name.log
  echo "== $name for ${seconds}s"
  status=0
  # The fuzz build lets UndefinedBehaviorSanitizer recover; halting makes a report a finding.
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build-fuzz/findings/$name-" -print_final_stats=1 "$corpus" >"$log" 2>&1 || status=$?
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
  if [ "$status" -ne 0 ]; then
    echo "$name found a problem (status $status); see $log and build-fuzz/findings/" >&2
    grep -E 'ERROR: |SUMMARY: |runtime error' "$log" | head -5 >&2 || true
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no findings"
