#!/usr/bin/env bash
# Installs the demo distribution (build/demo/dist, made by the normal build) unattended
# under valgrind, in a fresh prefix of its own, and fails on any memory error valgrind
# finds (leaks are not counted: the program frees its records at exit, as on Windows).
# Bounded: the run is stopped after VALGRIND_SECONDS (default 600).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
setup="$build/demo/dist/setup"
[ -x "$setup" ] || { echo "no $setup: build the demo first (cmake --build $build)" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/setup-valgrind-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
status=0
env -u DISPLAY SETUP_PREFIX="$scratch/prefix" SETUP_UI="script:$PWD/demo/answers.txt" \
  SETUP_TRANSCRIPT="$scratch/transcript.txt" \
  timeout "${VALGRIND_SECONDS:-600}" valgrind --error-exitcode=99 --leak-check=no --quiet \
  "$setup" 2>"$scratch/valgrind.txt" || status=$?
if [ "$status" -ne 0 ]; then
  cat "$scratch/valgrind.txt" >&2
  [ -f "$scratch/transcript.txt" ] && cat "$scratch/transcript.txt" >&2
  echo "valgrind: the demo install failed (status $status; 99: memory errors, 124: time out)" >&2
  exit 1
fi
files=$(find "$scratch/prefix/drive_c/QNB" -type f | wc -l)
echo "valgrind: no errors in the demo install ($files files installed)"
