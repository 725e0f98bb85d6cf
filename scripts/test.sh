#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

stage_start=$SECONDS
stage_done() { echo "== $1 took $((SECONDS - stage_start)) s"; stage_start=$SECONDS; }

echo "== Debian packages"
setup_require_packages "${SETUP_BUILD_PACKAGES[@]}" "${SETUP_TEST_PACKAGES[@]}"
stage_done "packages"

jobs=$(nproc 2>/dev/null || echo 2)
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

echo "== include layers"
bash tools/check-layers.sh
stage_done "include layers"

echo "== build and test (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSETUP_WERROR=$werror -DSETUP_TESTS=ON \
  -DSETUP_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")
stage_done "build and test"

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSETUP_SANITIZE=ON -DSETUP_WERROR=$werror \
  -DSETUP_TESTS=ON >/dev/null
cmake --build build-asan -j "$jobs"
leak_suppressions="$PWD/tests/lsan.supp"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   LSAN_OPTIONS="suppressions=$leak_suppressions" \
   ctest --output-on-failure -j "$jobs")
stage_done "sanitizer build and test"

echo "== the archive engine's tests under ThreadSanitizer, members on four workers (build-tsan/)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSETUP_TSAN=ON -DSETUP_WERROR=$werror >/dev/null
cmake --build build-tsan -j "$jobs" --target setup_tests
SETUP_THREADS=4 TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  build-tsan/tests/setup_tests --gtest_brief=1 \
  --gtest_filter='UnpackTest.*:UnpackThreadsTest.*:RoundTripTest.*:Inflate.*:MkdistEngineTest.*'
stage_done "thread sanitizer"

echo "== the demo install under valgrind"
bash scripts/valgrind-demo.sh build
stage_done "valgrind"

echo "== fuzz targets (bounded)"
bash scripts/fuzz.sh
stage_done "fuzzing"
