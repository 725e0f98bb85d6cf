#!/usr/bin/env bash
# Builds what the demo needs (setup, mkdist and the demo distribution; not the tests) and
# runs setup on the bundled demo distribution, in a prefix of its own under build/: the GUI
# when a display is present, otherwise an unattended run.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
setup_require_packages "${SETUP_BUILD_PACKAGES[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
# Only the program, mkdist and the demo: the tests and benchmarks stay off, so that their
# packages are not needed here.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSETUP_TESTS=OFF -DSETUP_BENCH=OFF >/dev/null
cmake --build build -j "$jobs" --target demo

if [ ! -x build/demo/dist/setup ]; then
  echo "The build made no demo distribution (build/demo/dist/setup is missing)." >&2
  exit 1
fi
export SETUP_PREFIX="$PWD/build/demo-prefix"
if [ -n "${DISPLAY:-}" ]; then
  exec build/demo/dist/setup
fi
transcript="$PWD/build/demo-transcript.txt"
rm -f "$transcript"
status=0
SETUP_UI="script:$PWD/demo/answers.txt" SETUP_TRANSCRIPT="$transcript" build/demo/dist/setup || status=$?
echo "== transcript ($transcript)"
cat "$transcript"
echo "== installed tree ($SETUP_PREFIX/drive_c)"
(cd "$SETUP_PREFIX/drive_c" &&
  find QNB "ProgramData/Microsoft/Windows/Start Menu/Programs/Quenby Software" 2>/dev/null | sort)
echo "== registry: $SETUP_PREFIX/registry.reg; uninstall logs: unsetup.ctl in each product folder"
[ "$status" -eq 0 ] || echo "setup ended with status $status" >&2
exit "$status"
